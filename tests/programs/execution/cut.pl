% A cut after a goal keeps its first solution; a cut as the first goal of a body (the
% neck cut) removes only the choice between the clauses of its own predicate.
m(1).
m(2).
m(3).
first(X) :- m(X), !.
first(0).
neck(X) :- !, m(X).
neck(0).
main :- first(X), print(first(X)), nl, fail.
main :- neck(Y), print(neck(Y)), nl, fail.
main.
