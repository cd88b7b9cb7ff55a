% An accumulating walk over a long list: a list of N numbers (I mod 1000 for I from 1
% to N, so that the sum stays exact in every system's number format) is built by a
% tail-recursive loop with an accumulator, then summed by another.

numbers(0, L, L) :- !.
numbers(I, L, R) :- I1 is I - 1, J is I mod 1000, numbers(I1, [J|L], R).

sum([], S, S).
sum([X|Xs], S0, S) :- S1 is S0 + X, sum(Xs, S1, S).

bench(N) :- numbers(N, [], L), sum(L, 0, S), print(S), nl.
