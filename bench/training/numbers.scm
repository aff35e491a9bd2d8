;;; Training: floating point and mixed arithmetic.

(define (integrate f a b steps)
  (let ((h (/ (- b a) steps)))
    (let loop ((i 0) (acc 0.0))
      (if (= i steps)
          (* acc h)
          (loop (+ i 1) (+ acc (f (+ a (* (+ i 0.5) h)))))))))

(define (newton-sqrt x)
  (let loop ((guess 1.0) (k 0))
    (if (or (= k 30) (< (abs (- (* guess guess) x)) 1e-12))
        guess
        (loop (/ (+ guess (/ x guess)) 2.0) (+ k 1)))))

(define (julia cr ci size)
  (let rows ((y 0) (total 0))
    (if (= y size)
        total
        (rows (+ y 1)
              (let cols ((x 0) (total total))
                (if (= x size)
                    total
                    (cols (+ x 1)
                          (let iterate ((zr (- (* 3.0 (/ x size)) 1.5)) (zi (- (* 3.0 (/ y size)) 1.5)) (n 0))
                            (if (or (= n 40) (> (+ (* zr zr) (* zi zi)) 4.0))
                                (+ total n)
                                (iterate (+ (- (* zr zr) (* zi zi)) cr) (+ (* 2.0 (* zr zi)) ci) (+ n 1)))))))))))

(define (float-fib n) (if (< n 2.0) n (+ (float-fib (- n 1.0)) (float-fib (- n 2.0)))))

(define (digits n acc) (if (< n 10) (+ acc n) (digits (quotient n 10) (+ acc (remainder n 10)))))

(define (mixed k acc)
  (if (= k 0) acc (mixed (- k 1) (+ acc (* k 1.5) (quotient k 3) (max k 7) (min 2 k) (gcd k 12)))))

(display (list (integrate (lambda (x) (* x x)) 0.0 1.0 20000)
               (integrate sin 0.0 3.14159 5000)
               (newton-sqrt 2.0)
               (julia -0.8 0.156 120)
               (float-fib 22.0)
               (digits 1234567 0)
               (mixed 100000 0)
               (round 2.5) (truncate -2.7) (sqrt 16) (expt 2 20) (exp 1.0) (atan 1.0 1.0)))
(newline)
