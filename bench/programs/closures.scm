;;; CLOSURES -- classes.scm written with closures instead of classes.
;;; Each object is a procedure of a selector and one argument that answers
;;; its own messages and hands the others to the object of its parent
;;; "class"; SELF is reached through a box filled once the object exists,
;;; and the instance count is a variable shared by all shapes.  Same shapes,
;;; same rounds, same sends, same result as classes.scm.
;;; Exercises: closure calls, eq? dispatch, delegation, set! of closed-over
;;; variables.

(define *made* 0)

(define (make-shape box id)
  (set! *made* (+ *made* 1))
  (lambda (msg arg)
    (cond ((eq? msg 'measure)
           (let ((self (car box))) (+ (self 'area 0) (self 'perimeter 0))))
          ((eq? msg 'made) *made*)
          (else 'no-method))))

(define (make-rect box id w h)
  (define parent (make-shape box id))
  (lambda (msg arg)
    (cond ((eq? msg 'area) (* w h))
          ((eq? msg 'perimeter) (* 2 (+ w h)))
          ((eq? msg 'grow!) (set! w (+ w arg)) (set! h (+ h arg)) (car box))
          (else (parent msg arg)))))

(define (make-square box id a)
  (define parent (make-rect box id a a))
  (lambda (msg arg) (parent msg arg)))

(define (make-tri box id b h)
  (define parent (make-shape box id))
  (lambda (msg arg)
    (cond ((eq? msg 'area) (quotient (* b h) 2))
          ((eq? msg 'perimeter) (+ b h (max b h)))
          ((eq? msg 'grow!) (set! b (+ b arg)) (set! h (+ h arg)) (car box))
          (else (parent msg arg)))))

;; The object with its SELF box filled.
(define (new maker . args)
  (let* ((box (list '()))
         (object (apply maker (cons box args))))
    (set-car! box object)
    object))

(define (make-shapes i acc)
  (if (= i 0)
      acc
      (make-shapes (- i 1)
                   (cons (cond ((= (remainder i 3) 0) (new make-rect i (remainder i 7) (remainder i 5)))
                               ((= (remainder i 3) 1) (new make-square i (remainder i 9)))
                               (else (new make-tri i (remainder i 11) (remainder i 4))))
                         acc))))

(define *shapes* (make-shapes 30 '()))

(define (round shapes acc)
  (if (null? shapes)
      acc
      (let ((s (car shapes)))
        (s 'grow! 1)
        (let ((m (s 'measure 0)))
          (s 'grow! -1)
          (round (cdr shapes) (+ acc m))))))

(define *repeat* 100000)

(define (run k acc)
  (if (= k 0)
      (list ((car *shapes*) 'made 0) acc)
      (run (- k 1) (remainder (+ acc (round *shapes* 0)) 1000000))))

(begin (newline) (display (run *repeat* 0)) (newline))
