% A cut in a predicate called from a branch of a disjunction cuts that predicate's own
% clauses only: the disjunction's other branch stays to be tried. A cut written in the
% branch itself cuts the whole clause, the disjunction with it.

one(X) :- X = 1, !.
two(X) :- X = 2, !.
two(3).
first([X|_], X) :- !.

called(X) :- ( one(X), print(X), fail ; print(else) ), nl.
calledTwice :- ( two(X), print(X), fail ; print(else) ), nl.
afterBuiltin :- ( Y = a, one(X), print(Y - X), fail ; print(else) ), nl.
inBranch :- ( one(X), !, print(X), fail ; print(never) ).
inBranch :- print(never), nl.
secondBranch :- ( fail ; first([a, b], X), print(X), fail ; print(third) ), nl.

main :- called(_), calledTwice, afterBuiltin, ( inBranch -> true ; print(cut), nl ), secondBranch.
