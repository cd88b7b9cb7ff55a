% Naive reverse of a 30-element list, driven by one deep generator: the rounds come
% from a single recursive generator, not from nested shallow counters.

app([], L, L).
app([H|T], L, [H|R]) :- app(T, L, R).

nrev([], []).
nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).

list30([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
        21, 22, 23, 24, 25, 26, 27, 28, 29, 30]).

upto(I, N, I) :- I =< N.
upto(I, N, X) :- I < N, I1 is I + 1, upto(I1, N, X).

rounds(N) :- upto(1, N, _), list30(L), nrev(L, _), fail.
rounds(_).

bench(N) :- rounds(N), list30(L), nrev(L, R), print(R), nl.
