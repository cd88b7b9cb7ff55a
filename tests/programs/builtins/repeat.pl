% repeat succeeds again each time backtracking reaches it. A cut ends the loop; a later
% call of the same repeat starts a new loop. With revar the loop can carry a value from
% one pass to the next.
p(1).
p(2).
p(3).
r(N) :- repeat, print(repeat_for(N)), nl, !.
next(X, 1) :- var(X), !.
next(X, N) :- N is X + 1.
count(X) :- repeat, next(X, N), print(pass(N)), nl, revar(X), X = N, N >= 3, !.
main :- p(N), r(N), N >= 3, !, count(_).
