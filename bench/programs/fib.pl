% Naive Fibonacci fib(21), 30 times: deep recursion, a choice point per call and
% integer arithmetic.

fib(0, 0).
fib(1, 1).
fib(N, F) :- N > 1, N1 is N - 1, N2 is N - 2, fib(N1, F1), fib(N2, F2), F is F1 + F2.

count(I, _, I).
count(I, N, J) :- I < N, I1 is I + 1, count(I1, N, J).

rounds(N) :- count(1, N, _), fib(21, _), fail.
rounds(_).

bench :- rounds(30), fib(21, F), print(F), nl.
