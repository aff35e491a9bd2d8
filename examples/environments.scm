; First-class environments.  THE-ENVIRONMENT gives the environment in which
; it is evaluated; ACCESS reads a variable of an environment and SET! with an
; ACCESS form changes one; EVAL-IN (COMPILE with an environment) runs code
; inside it.

; A procedure that returns its own environment is a small record: its
; parameters and local definitions are the fields.
(define (make-point x y)
  (define (norm2) (+ (* x x) (* y y)))
  (the-environment))

(define p (make-point 3 4))
(write (access x p)) (newline)                  ; 3
(set! (access x p) 6)
(write (access x p)) (newline)                  ; 6
(write ((access norm2 p))) (newline)            ; 52: norm2 sees the new x

; The bindings of the innermost frame, as an association list.
(write (environment-bindings p)) (newline)

; Any expression can be compiled in an environment and then run there.
(define (eval-in expression environment)
  ((compile expression environment)))
(write (eval-in '(list x y (norm2)) p)) (newline)

; A closure's environment is reachable too: here the counter's hidden state.
(define counter
  (let ((count 0))
    (lambda () (set! count (+ count 1)) count)))
(counter)
(counter)
(write (access count (procedure-environment counter))) (newline)   ; 2

; An environment is a value like any other: it can be kept in a list, passed
; around and asked for its parent frame with ENVIRONMENT-PARENT.
(write (map (lambda (e) (access x e)) (list p (make-point 10 20)))) (newline)
