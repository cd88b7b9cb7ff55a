% Naive reverse of a 30-element list, 150,000 times (496 logical inferences each).
% A failure-driven loop of two nested counters: every system gives back the terms of
% one round on backtracking, and the counters stay shallow.

app([], L, L).
app([H|T], L, [H|R]) :- app(T, L, R).

nrev([], []).
nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).

list30([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
        21, 22, 23, 24, 25, 26, 27, 28, 29, 30]).

count(I, _, I).
count(I, N, J) :- I < N, I1 is I + 1, count(I1, N, J).

rounds(Outer, Inner) :- count(1, Outer, _), count(1, Inner, _), list30(L), nrev(L, _), fail.
rounds(_, _).

bench :- rounds(300, 500), list30(L), nrev(L, R), print(R), nl.
