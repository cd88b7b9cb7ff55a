% Membership search over a long list, driven by failure: every element of the list
% 1..N is tried in turn by member/2 (each solution one level deeper than the last), and
% the last one is the one looked for.

numbers(0, L, L) :- !.
numbers(I, L, R) :- I1 is I - 1, numbers(I1, [I|L], R).

mem(X, [X|_]).
mem(X, [_|T]) :- mem(X, T).

search(L, N) :- mem(X, L), X >= N, !, print(X), nl.

bench(N) :- numbers(N, [], L), search(L, N).
