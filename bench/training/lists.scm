;;; Training: list work.  Building, walking, sorting and searching lists,
;;; association lists and the list built-ins.

(define (iota n)
  (let loop ((i n) (acc '()))
    (if (= i 0) acc (loop (- i 1) (cons i acc)))))

(define (filter keep? l)
  (cond ((null? l) '())
        ((keep? (car l)) (cons (car l) (filter keep? (cdr l))))
        (else (filter keep? (cdr l)))))

(define (fold f acc l) (if (null? l) acc (fold f (f acc (car l)) (cdr l))))

(define (merge a b)
  (cond ((null? a) b)
        ((null? b) a)
        ((< (car b) (car a)) (cons (car b) (merge a (cdr b))))
        (else (cons (car a) (merge (cdr a) b)))))

(define (split l)
  (if (or (null? l) (null? (cdr l)))
      (list l '())
      (let ((halves (split (cddr l))))
        (list (cons (car l) (car halves)) (cons (cadr l) (cadr halves))))))

(define (merge-sort l)
  (if (or (null? l) (null? (cdr l)))
      l
      (let ((halves (split l)))
        (merge (merge-sort (car halves)) (merge-sort (cadr halves))))))

(define (quick-sort l)
  (if (null? l)
      '()
      (let ((pivot (car l)))
        (append (quick-sort (filter (lambda (x) (< x pivot)) (cdr l)))
                (list pivot)
                (quick-sort (filter (lambda (x) (>= x pivot)) (cdr l)))))))

(define (scramble l seed)
  (map (lambda (x) (remainder (* x seed) 1009)) l))

(define (queens board-size)
  (define (ok? row dist placed)
    (or (null? placed)
        (and (not (= (car placed) (+ row dist)))
             (not (= (car placed) (- row dist)))
             (not (= (car placed) row))
             (ok? row (+ dist 1) (cdr placed)))))
  (define (try rows placed)
    (if (null? rows)
        1
        (let loop ((left rows) (count 0))
          (if (null? left)
              count
              (loop (cdr left)
                    (if (ok? (car left) 1 placed)
                        (+ count (try (remove (car left) rows) (cons (car left) placed)))
                        count))))))
  (define (remove x l) (cond ((null? l) '()) ((= x (car l)) (cdr l)) (else (cons (car l) (remove x (cdr l))))))
  (try (iota board-size) '()))

(define table (map (lambda (i) (cons (string->symbol (string-append "key" (symbol->string (gensym)))) i))
                   (iota 200)))

(define (lookups n acc)
  (if (= n 0)
      acc
      (lookups (- n 1) (+ acc (cdr (list-ref table (remainder n 200)))
                          (if (assq (car (list-ref table (remainder (* n 7) 200))) table) 1 0)))))

(define (repeat k thunk)
  (if (> k 1) (begin (thunk) (repeat (- k 1) thunk)) (thunk)))

(define numbers (scramble (iota 800) 37))
(display (list (repeat 30 (lambda () (length (merge-sort numbers))))
               (repeat 30 (lambda () (car (quick-sort numbers))))
               (fold + 0 (map (lambda (x y) (* x y)) (iota 500) (reverse (iota 500))))
               (length (filter odd? (iota 800)))
               (repeat 3 (lambda () (queens 8)))
               (lookups 30000 0)
               (length (vector->list (list->vector (iota 2000))))
               (equal? (iota 100) (reverse (reverse (iota 100))))
               (length (memv 500 (iota 1000)))))
(newline)
