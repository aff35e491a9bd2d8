; First-class continuations.  CALL/CC (also spelled
; CALL-WITH-CURRENT-CONTINUATION) hands its procedure the rest of the
; computation as a procedure of one argument; calling it, even after CALL/CC
; has returned, continues from there with that value.

; Escaping: leave a walk over a list as soon as the answer is known.
(define (first-negative numbers)
  (call/cc
    (lambda (return)
      (for-each (lambda (n) (if (negative? n) (return n))) numbers)
      'none)))

(write (first-negative '(3 1 -4 1 -5))) (newline)   ; -4
(write (first-negative '(2 7 1 8))) (newline)       ; none

; Catch and throw built from an escape and the error handler: TRY runs a
; thunk and gives either its value or (failed) when an error happens in it.
; *ERROR-HANDLER* is called after the error report with the code and the
; environment of the error; this one escapes through K instead of going
; back to the top level.
(define (try thunk)
  (let ((outer *error-handler*))
    (call/cc
      (lambda (k)
        (set! *error-handler*
              (lambda (code environment)
                (set! *error-handler* outer)
                (k '(failed))))
        (let ((value (thunk)))
          (set! *error-handler* outer)
          value)))))

(write (try (lambda () (+ 1 2)))) (newline)          ; 3
(write (try (lambda () (car 'oops)))) (newline)      ; (failed), after the report

; Re-entering: a continuation kept in a variable runs the rest of the
; computation again each time it is called, here the rest of a LET body.
(define (count-to n)
  (let ((again #f))
    (let ((i (call/cc (lambda (k) (set! again k) 1))))
      (display i)
      (display " ")
      (if (< i n) (again (+ i 1)))
      (newline))))

(count-to 5)                                        ; 1 2 3 4 5
