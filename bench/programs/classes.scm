;;; CLASSES -- a small class hierarchy answering many messages.
;;; Shapes with fixnum sides: SHAPE (a class variable counts the instances),
;;; RECT and TRI under it, SQUARE under RECT.  Every round each shape grows,
;;; is measured (MEASURE, answered by SHAPE, sends AREA and PERIMETER to
;;; SELF) and shrinks again: five sends a shape, most of them found one or
;;; two classes up the chain; NEW runs ISNEW through SEND-SUPER.
;;; Runs on Tolvane only; closures.scm is the same program with closures.
;;; Exercises: message lookup along superclass chains, method application,
;;; instance variable reads and writes, SEND-SUPER.

(define shape (class 'new '(id) '(made)))
(shape 'answer 'isnew '(i)
       '((set! id i) (set! made (if made (+ made 1) 1)) self))
(shape 'answer 'measure '() '((+ (self 'area) (self 'perimeter))))
(shape 'answer 'made '() '(made))

(define rect (class 'new '(w h) '() shape))
(rect 'answer 'isnew '(i a b) '((send-super 'isnew i) (set! w a) (set! h b) self))
(rect 'answer 'area '() '((* w h)))
(rect 'answer 'perimeter '() '((* 2 (+ w h))))
(rect 'answer 'grow! '(d) '((set! w (+ w d)) (set! h (+ h d)) self))

(define square (class 'new '() '() rect))
(square 'answer 'isnew '(i a) '((send-super 'isnew i a a)))

(define tri (class 'new '(b h) '() shape))
(tri 'answer 'isnew '(i x y) '((send-super 'isnew i) (set! b x) (set! h y) self))
(tri 'answer 'area '() '((quotient (* b h) 2)))
(tri 'answer 'perimeter '() '((+ b h (max b h))))
(tri 'answer 'grow! '(d) '((set! b (+ b d)) (set! h (+ h d)) self))

(define (make-shapes i acc)
  (if (= i 0)
      acc
      (make-shapes (- i 1)
                   (cons (cond ((= (remainder i 3) 0) (rect 'new i (remainder i 7) (remainder i 5)))
                               ((= (remainder i 3) 1) (square 'new i (remainder i 9)))
                               (else (tri 'new i (remainder i 11) (remainder i 4))))
                         acc))))

(define *shapes* (make-shapes 30 '()))

(define (round shapes acc)
  (if (null? shapes)
      acc
      (let ((s (car shapes)))
        (s 'grow! 1)
        (let ((m (s 'measure)))
          (s 'grow! -1)
          (round (cdr shapes) (+ acc m))))))

(define *repeat* 100000)

(define (run k acc)
  (if (= k 0)
      (list ((car *shapes*) 'made) acc)
      (run (- k 1) (remainder (+ acc (round *shapes* 0)) 1000000))))

(begin (newline) (display (run *repeat* 0)) (newline))
