% Takeuchi's function tak(18, 12, 6), 300 times: calls, comparison and integer
% arithmetic.

tak(X, Y, Z, A) :- X =< Y, !, Z = A.
tak(X, Y, Z, A) :-
    X1 is X - 1, Y1 is Y - 1, Z1 is Z - 1,
    tak(X1, Y, Z, A1), tak(Y1, Z, X, A2), tak(Z1, X, Y, A3),
    tak(A1, A2, A3, A).

count(I, _, I).
count(I, N, J) :- I < N, I1 is I + 1, count(I1, N, J).

rounds(N) :- count(1, N, _), tak(18, 12, 6, _), fail.
rounds(_).

bench :- rounds(300), tak(18, 12, 6, A), print(A), nl.
