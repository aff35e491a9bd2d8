; Classes and message passing.  A class is made by sending NEW to CLASS
; with the names of its instance variables; methods are taught with ANSWER;
; a message is sent by applying an object to a selector and arguments.

(define account (class 'new '(owner balance)))

; ISNEW runs when NEW makes an instance; its last expression, SELF, is
; what NEW returns.
(account 'answer 'isnew '(name amount)
  '((set! owner name)
    (set! balance amount)
    self))

(account 'answer 'deposit '(amount)
  '((set! balance (+ balance amount))
    balance))

(account 'answer 'withdraw '(amount)
  '((if (> amount balance)
        (error "insufficient funds" owner balance)
        (set! balance (- balance amount)))
    balance))

(account 'answer 'report '()
  '((display owner) (display ": ") (display balance) (newline)))

; A subclass adds an instance variable and a class variable, the interest
; rate shared by all its instances, and reuses the superclass's ISNEW.
(define savings (class 'new '(months) '(rate) account))

(savings 'answer 'isnew '(name amount)
  '((set! rate 3)
    (set! months 0)
    (send-super 'isnew name amount)))

(savings 'answer 'age '()
  '((set! months (+ months 1))
    (self 'deposit (quotient (* balance rate) 100))))

(define alice (account 'new "alice" 100))
(define bob (savings 'new "bob" 1000))

(alice 'deposit 50)
(alice 'withdraw 30)
(bob 'age)
(bob 'age)
(alice 'report)
(bob 'report)
(if (eq? (bob 'class) savings)
    (begin (display "bob's class is savings") (newline)))

; An error inside a method is reported like any other; from a program run
; with the sample tolvane.ini it ends the run, so it comes last.
(alice 'withdraw 500)
