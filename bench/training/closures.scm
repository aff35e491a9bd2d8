;;; Training: closures and higher-order code.  Continuation-passing
;;; recursion that makes a closure at every step, internal definitions,
;;; procedures with rest arguments, MAP, FOR-EACH and APPLY over lists of
;;; lists, and CALL/CC inside recursion.

(define (cps-fib n)
  (define (fib n k)
    (if (< n 2)
        (k n)
        (fib (- n 1) (lambda (a) (fib (- n 2) (lambda (b) (k (+ a b))))))))
  (fib n (lambda (v) v)))

(define (cps-tarai x y z)
  (define (tarai x y z k)
    (if (> x y)
        (tarai (- x 1) y z
               (lambda (a)
                 (tarai (- y 1) z x
                        (lambda (b)
                          (tarai (- z 1) x y
                                 (lambda (c) (tarai a b c k)))))))
        (k y)))
  (tarai x y z (lambda (v) v)))

(define (cps-sum l k) (if (null? l) (k 0) (cps-sum (cdr l) (lambda (s) (k (+ s (car l)))))))

(define (adder n) (lambda (x) (+ x n)))
(define (compose . fs)
  (if (null? fs) (lambda (x) x) (lambda (x) ((car fs) ((apply compose (cdr fs)) x)))))

(define (rows n m)
  (let loop ((i 0) (acc '()))
    (if (= i n)
        acc
        (loop (+ i 1) (cons (let cols ((j 0) (row '())) (if (= j m) row (cols (+ j 1) (cons (+ i j) row)))) acc)))))

(define (transpose m) (apply map (cons list m)))
(define (dot a b) (apply + (map * a b)))
(define (mat* a b)
  (let ((cols (transpose b)))
    (map (lambda (row) (map (lambda (col) (dot row col)) cols)) a)))
(define (sum-all . lists) (apply map (cons (lambda xs (apply + xs)) lists)))

(define (total m)
  (let ((t 0))
    (for-each (lambda (row) (for-each (lambda (x) (set! t (+ t x))) row)) m)
    t))

(define (search-tree x y z)
  (call-with-current-continuation
   (lambda (k)
     (if (not (< y x))
         (k z)
         (search-tree (search-tree (- x 1) y z)
                      (search-tree (- y 1) z x)
                      (search-tree (- z 1) x y))))))

(define (repeat k thunk)
  (if (> k 1) (begin (thunk) (repeat (- k 1) thunk)) (thunk)))

(define m (rows 12 12))
(display (list (cps-fib 24)
               (repeat 6 (lambda () (cps-tarai 10 5 0)))
               (repeat 200 (lambda () (cps-sum (car (rows 1 300)) (lambda (s) s))))
               ((compose (adder 1) (adder 2) (adder 3)) 10)
               (repeat 200 (lambda () (total (mat* m m))))
               (length (repeat 200 (lambda () (sum-all (car m) (cadr m) (caddr m)))))
               (repeat 4 (lambda () (search-tree 14 8 2)))))
(newline)
