% All solutions of the 8 queens problem, 100 times: choice points, deep backtracking
% and arithmetic in the attack test.

queens(N, Qs) :- numbers(1, N, Ns), place(Ns, [], Qs).

numbers(N, N, [N]).
numbers(I, N, [I|T]) :- I < N, I1 is I + 1, numbers(I1, N, T).

place([], Qs, Qs).
place(Unplaced, Safe, Qs) :-
    pick(Q, Unplaced, Rest), safe(Q, 1, Safe), place(Rest, [Q|Safe], Qs).

pick(X, [X|T], T).
pick(X, [H|T], [H|R]) :- pick(X, T, R).

safe(_, _, []).
safe(Q, D, [S|Ss]) :-
    Up is S + D, Q \== Up, Down is S - D, Q \== Down, D1 is D + 1, safe(Q, D1, Ss).

count(I, _, I).
count(I, N, J) :- I < N, I1 is I + 1, count(I1, N, J).

rounds(N) :- count(1, N, _), queens(8, _), fail.
rounds(_).

bench :- rounds(100), queens(8, Qs), !, print(Qs), nl.
