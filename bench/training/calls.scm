;;; Training: procedure calls.  Plain and mutual recursion, many arguments,
;;; tail loops and deep non-tail chains, the way most programs spend their time.

(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))

(define (tarai x y z)
  (if (> x y)
      (tarai (tarai (- x 1) y z) (tarai (- y 1) z x) (tarai (- z 1) x y))
      y))

(define (ackermann m n)
  (cond ((= m 0) (+ n 1))
        ((= n 0) (ackermann (- m 1) 1))
        (else (ackermann (- m 1) (ackermann m (- n 1))))))

(define (my-even? n) (if (= n 0) #t (my-odd? (- n 1))))
(define (my-odd? n) (if (= n 0) #f (my-even? (- n 1))))

(define (count-change amount coins)
  (cond ((= amount 0) 1)
        ((or (< amount 0) (null? coins)) 0)
        (else (+ (count-change amount (cdr coins))
                 (count-change (- amount (car coins)) coins)))))

(define (hanoi n from to via)
  (if (= n 0)
      0
      (+ (hanoi (- n 1) from via to) 1 (hanoi (- n 1) via to from))))

(define (sum-to n acc) (if (= n 0) acc (sum-to (-1+ n) (+ acc n))))

(define (depth n) (if (= n 0) 0 (1+ (depth (- n 1)))))

(define (repeat k thunk)
  (if (> k 1) (begin (thunk) (repeat (- k 1) thunk)) (thunk)))

(display (list (fib 24)
               (repeat 20 (lambda () (tarai 10 5 0)))
               (repeat 40 (lambda () (ackermann 2 9)))
               (my-even? 10001)
               (count-change 150 '(50 25 10 5 1))
               (hanoi 16 'a 'b 'c)
               (sum-to 300000 0)
               (repeat 800 (lambda () (depth 500)))))
(newline)
