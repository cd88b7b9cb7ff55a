% repeat succeeds again each time backtracking reaches it. A cut ends the loop; a later
% call of the same repeat starts a new loop. With revar the loop can carry a value from
% one pass to the next. A cut inside a predicate called after repeat does not remove
% repeat's choice point.
p(1).
p(2).
p(3).
r(N) :- repeat, print(repeat_for(N)), nl, !.
next(X, 1) :- var(X), !.
next(X, N) :- N is X + 1.
% The last pass renews nothing: it ends the loop with a cut.
count(X) :- repeat, next(X, N), print(pass(N)), nl, ( N >= 3 -> true ; revar(X), X = N, fail ), !.
cutter :- !.
count_cut(X) :-
    repeat, cutter, next(X, N), print(cut_pass(N)), nl, ( N >= 3 -> true ; revar(X), X = N, fail ), !.
main :- p(N), r(N), N >= 3, !, count(_), count_cut(_).
