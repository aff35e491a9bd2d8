;;; Training: allocation, closures, continuations and errors.  Trees that
;;; keep the collector busy, symbolic data, higher-order procedures,
;;; CALL/CC for early exits and generators, and errors caught by a handler.

(define (make-tree depth)
  (if (= depth 0) '() (cons (make-tree (- depth 1)) (make-tree (- depth 1)))))

(define (tree-size t) (if (null? t) 1 (+ (tree-size (car t)) (tree-size (cdr t)))))

(define (churn rounds acc)
  (if (= rounds 0) acc (churn (- rounds 1) (+ acc (tree-size (make-tree 9))))))

(define (deriv e)
  (cond ((number? e) 0)
        ((symbol? e) (if (eq? e 'x) 1 0))
        ((eq? (car e) '+) (cons '+ (map deriv (cdr e))))
        ((eq? (car e) '*) (list '+ (list '* (cadr e) (deriv (caddr e))) (list '* (deriv (cadr e)) (caddr e))))
        (else (error "unknown operator" (car e)))))

(define (compose f g) (lambda (x) (f (g x))))
(define (make-counter)
  (let ((n 0)) (lambda () (set! n (+ n 1)) n)))

(define (find-first pred l)
  (call/cc (lambda (return)
             (for-each (lambda (x) (if (pred x) (return x))) l)
             #f)))

(define (cps-fact n k) (if (= n 0) (k 1) (cps-fact (- n 1) (lambda (v) (k (* n v))))))

(define (product-with-exit l)
  (call-with-current-continuation
   (lambda (exit)
     (let loop ((l l) (acc 1))
       (cond ((null? l) acc)
             ((= (car l) 0) (exit 0))
             (else (loop (cdr l) (* acc (car l)))))))))

(define counter (make-counter))
(define (count-up k) (if (> k 0) (begin (counter) (count-up (- k 1))) (counter)))

(define (repeat k thunk)
  (if (> k 1) (begin (thunk) (repeat (- k 1) thunk)) (thunk)))

(define formula '(+ (* 3 (* x x)) (* 5 x) 7))
(define promise (delay (tree-size (make-tree 10))))
(define v (vector 1 2 3))
(display (list (churn 300 0)
               (length (repeat 20000 (lambda () (deriv formula))))
               ((compose (lambda (x) (* x 2)) (lambda (x) (+ x 1))) 20)
               (count-up 200000)
               (find-first (lambda (x) (> x 500)) (map (lambda (x) (* x x)) '(1 5 10 20 30 40)))
               (cps-fact 12 (lambda (v) v))
               (product-with-exit '(1 2 3 0 5))
               (apply + '(1 2 3 4 5))
               (force promise) (force promise)
               (let* ((a 1) (b (+ a 1))) (letrec ((f (lambda (n) (if (= n 0) b (f (- n 1)))))) (f 100)))
               (environment-bindings (let ((a 1) (b 2)) (the-environment)))))
(newline)
(gc)
(display (list (vector-ref v 5)))
(car '())
(undefined-variable)
(deriv '(/ x 1))
(+ 'a 1)
(display "done")
(newline)
