% Expressions nested 100,000 levels deep, built at run time, are parsed, evaluated,
% compared and unified without recursion.
left(0, E, E) :- !.
left(N, Acc, E) :- M is N - 1, left(M, Acc + 1, E).
right(0, E, E) :- !.
right(N, Acc, E) :- M is N - 1, right(M, 1 + Acc, E).
power(0, E, E) :- !.
power(N, Acc, E) :- M is N - 1, power(M, 2 * Acc, E).
groups(0, E, E) :- !.
groups(N, Acc, E) :- M is N - 1, groups(M, (Acc), E).
terms(0, T, T) :- !.
terms(N, Acc, T) :- M is N - 1, terms(M, s(Acc), T).

main :-
    left(100000, 0, L), X is L, print('((0 + 1) + 1) ... -> ', X), nl,
    right(100000, 0, R), Y is R, print('1 + (1 + ... 0) -> ', Y), nl,
    % Each product is rounded to 10 digits before the next one.
    power(1000, 1, P), Z is P, print('2 * (2 * ... 1), 1000 times -> ', Z), nl,
    groups(100000, 7, G), W is G * 2, print('((...(7)...)) * 2 -> ', W), nl,
    terms(100000, zero, T), S is T,
    ( S == T -> print('s(s(...)) == its value') ; print('s(s(...)) \== its value') ), nl,
    ( S = T -> print('s(s(...)) = its value') ; print('s(s(...)) \= its value') ), nl.
