% An accumulating walk over a long list: the list 1..N is built by a tail-recursive
% loop with an accumulator, then summed by another.

numbers(0, L, L) :- !.
numbers(I, L, R) :- I1 is I - 1, numbers(I1, [I|L], R).

sum([], S, S).
sum([X|Xs], S0, S) :- S1 is S0 + X, sum(Xs, S1, S).

bench(N) :- numbers(N, [], L), sum(L, 0, S), print(S), nl.
