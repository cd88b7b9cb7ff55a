% revar(X) gives X a new variable. When a choice point newer than the clause exists, the
% new variable, with its binding, survives backtracking into that choice point.
p(1).
p(2).
p(3).
show(N, X) :- var(X), !, print(N, ' unbound'), nl.
show(N, X) :- print(N, ' ', X), nl.
go(X) :- p(N), show(N, X), revar(X), X = f(N), fail.
fresh(X) :- X = a, revar(X), var(X), print('revar gives a fresh variable'), nl.
main :- ( go(_) ; true ), fresh(_), ( revar(a) -> print('revar(a) yes') ; print('revar(a) no') ), nl.
