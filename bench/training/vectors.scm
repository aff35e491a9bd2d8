;;; Training: vectors, strings and characters in loops.

(define (primes-below n)
  (let ((marks (make-vector n #t)))
    (let loop ((i 2) (found 0))
      (if (>= i n)
          found
          (if (vector-ref marks i)
              (begin
                (let mark ((j (+ i i)))
                  (if (< j n) (begin (vector-set! marks j #f) (mark (+ j i)))))
                (loop (+ i 1) (+ found 1)))
              (loop (+ i 1) found))))))

(define (make-matrix rows cols init)
  (let ((m (make-vector rows)))
    (let loop ((r 0))
      (if (< r rows) (begin (vector-set! m r (make-vector cols init)) (loop (+ r 1))) m))))

(define (matrix-multiply a b n)
  (let ((c (make-matrix n n 0)))
    (let rows ((i 0))
      (if (< i n)
          (begin
            (let cols ((j 0))
              (if (< j n)
                  (begin
                    (let sum ((k 0) (acc 0))
                      (if (< k n)
                          (sum (+ k 1) (+ acc (* (vector-ref (vector-ref a i) k) (vector-ref (vector-ref b k) j))))
                          (vector-set! (vector-ref c i) j acc)))
                    (cols (+ j 1)))))
            (rows (+ i 1)))
          c))))

(define (bubble-sort! v)
  (let ((n (vector-length v)))
    (let outer ((i 0))
      (if (< i n)
          (begin
            (let inner ((j 0))
              (if (< j (- n i 1))
                  (begin
                    (if (> (vector-ref v j) (vector-ref v (+ j 1)))
                        (let ((t (vector-ref v j)))
                          (vector-set! v j (vector-ref v (+ j 1)))
                          (vector-set! v (+ j 1) t)))
                    (inner (+ j 1)))))
            (outer (+ i 1)))
          v))))

(define (string-reverse s)
  (list->string (reverse (string->list s))))

(define (count-char c s)
  (let loop ((i 0) (n 0))
    (if (= i (string-length s))
        n
        (loop (+ i 1) (if (char=? (string-ref s i) c) (+ n 1) n)))))

(define (words k acc)
  (if (= k 0) acc (words (- k 1) (string-append acc "ab" (substring "xyzzy" 0 (remainder k 5))))))

(define (repeat k thunk)
  (if (> k 1) (begin (thunk) (repeat (- k 1) thunk)) (thunk)))

(define text (words 400 ""))
(define v (make-vector 300 0))
(let fill ((i 0)) (if (< i 300) (begin (vector-set! v i (remainder (* i 7919) 301)) (fill (+ i 1)))))
(define m (make-matrix 30 30 2))
(display (list (primes-below 16000)
               (repeat 20 (lambda () (primes-below 9000)))
               (repeat 5 (lambda () (vector-ref (vector-ref (matrix-multiply m m 30) 3) 4)))
               (vector-ref (bubble-sort! v) 299)
               (repeat 20 (lambda () (count-char #\y text)))
               (string-length (string-reverse text))
               (string<? "apple" "apricot")
               (char->integer (integer->char 65))))
(newline)
