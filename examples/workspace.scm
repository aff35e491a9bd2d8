; A saved workspace.  SAVE writes the whole heap (every definition, every
; symbol with its property list, every object) to an image file; RESTORE, or
; starting Tolvane in a folder holding tolvane.wks, brings it all back.
;
; Run it once to build a small phone book and save it:
;     tolvane workspace.scm
; then start Tolvane and type (restore "phonebook.wks") to have the book,
; and the procedures that use it, back at the prompt.

; Entries live on the property lists of the names.
(define (add-entry! name number place)
  (put name 'number number)
  (put name 'place place)
  (set! *names* (cons name *names*))
  name)

(define *names* '())

(define (lookup name)
  (if (get name 'number)
      (list name (get name 'number) (get name 'place))
      (list name 'unknown)))

(define (book)
  (for-each (lambda (name) (write (lookup name)) (newline))
            (reverse *names*)))

(add-entry! 'alice "555-0101" 'oslo)
(add-entry! 'bob "555-0199" 'bergen)
(add-entry! 'carol "555-0123" 'tromso)
(book)

; The image keeps procedures as compiled code, so a restored workspace needs
; no source files.
(if (save "phonebook.wks")
    (begin (display "saved phonebook.wks") (newline))
    (begin (display "could not write phonebook.wks") (newline)))
