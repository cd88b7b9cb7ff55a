% load: lists.pl
% findall/3 of lib/lists.pl, which keeps the solutions in the database while the goal
% backtracks: goals of each kind it runs, the goals it refuses, nesting, copies of the
% template with fresh variables, terms of every kind coming back unchanged, and
% solutions too long to be asserted as one clause.

n(1).
n(2).
n(3).

% A disjunction is written in a predicate of its own.
small_or_big(X) :- n(X), ( X < 2 ; X > 2 ).

% case(Label, Template, Goal): Goal's solutions, each shown as Template.
case('findall(X, n(X), L)', L, findall(X, n(X), L)).
case('findall(X, member(X, [a, b]), L)', L, findall(X, member(X, [a, b]), L)).
case('findall(X, fail, L)', L, findall(_, fail, L)).
case('findall(x, true, L)', L, findall(x, true, L)).
case('findall(X, X = 1, L)', L, findall(X, X = 1, L)).
case('findall(X, (n(X), X > 1), L)', L, findall(X, (n(X), X > 1), L)).
case('findall(X-Y, (n(X), Y is X * X), L)', L, findall(X-Y, (n(X), Y is X * X), L)).
case('findall(X, (n(X), X * 2 > 3), L)', L, findall(X, (n(X), X * 2 > 3), L)).
case('findall(X, (n(X), not(X = 2)), L)', L, findall(X, (n(X), not(X = 2)), L)).
case('findall(X, ((n(X), X > 1), X < 3), L)', L, findall(X, ((n(X), X > 1), X < 3), L)).
case('findall(X, small_or_big(X), L)', L, findall(X, small_or_big(X), L)).
case('fiNDall(X, n(X), L)', L, fiNDall(X, n(X), L)).
case('findall(X, n(X), [1, 2, 3])', yes, findall(X, n(X), [1, 2, 3])).
case('findall(X, n(X), [3, 2, 1])', yes, findall(X, n(X), [3, 2, 1])).
% Goals it cannot run: the call fails. (X = 1 ; X = 2) is read as the expression
% X = 1 X = 2, with two operators and no disjunction left.
case('findall(X, G, L)', L, findall(_, _, L)).
case('findall(X, 3, L)', L, findall(_, 3, L)).
case('findall(X, (X = 1 ; X = 2), L)', L, findall(X, (X = 1 ; X = 2), L)).
case('findall(X, (n(X) X > 1), L)', L, findall(X, (n(X) X > 1), L)).
% A findall inside the goal of another one collects its own solutions only.
case('findall(X-L, (n(X), findall(Y, member(Y, [X, X]), L)), R)', R,
     findall(X-L, (n(X), findall(Y, member(Y, [X, X]), L)), R)).
case('findall(L, (n(X), findall(Y, (n(Y), Y < X), L)), R)', R, findall(L, (n(X), findall(Y, (n(Y), Y < X), L)), R)).

% Each goal runs first in a branch of ; (through call/1): a cut in an exported library
% predicate of one clause would cut the ; too, and the line would lose its end.
show(Label, T, G) :- print(Label, ' ->'), ( no_solution(G) -> print(' no') ; ( call(G), print(' ', T), fail ; true ) ), nl.

no_solution(G) :- not(call(G)).

same(X, X).

% The copies of the template share variables within one solution and have fresh ones
% in each solution: p(1, A, A), p(2, B, B) with A and B distinct and unbound.
variables :- findall(p(X, V, V), n(X), L), same(L, [p(1, A1, B1), p(2, A2, B2), p(3, _, _)]),
    ( (A1 == B1, A2 == B2, var(A1), var(A2), not(A1 == A2)) -> print('copies: shared within a solution, fresh across solutions')
    ; print('copies: wrong') ), nl,
    findall(mod(X, V) - V, n(X), [M|_]), same(M, mod(1, C) - D),
    ( C == D -> print('copies: shared in a structure named like an operator') ; print('copies: not shared') ), nl.

% Terms of every kind come back as they went in: each copy is identical to its original.
kinds :- same(Terms, [abc, 'it''s', "say ""hi""", 2.50, -3, f(x, [1, 2]), a + b * c, (1, 2), [], 'a b', mod(7, 2)]),
    findall(T, member(T, Terms), Copies), print(Copies), nl, identical_each(Terms, Copies).

identical_each([], []) :- print('every copy is identical to its original'), nl.
identical_each([T|Ts], [C|Cs]) :- ( T == C -> identical_each(Ts, Cs) ; print(T, ' came back as ', C), nl ).

% A solution of 600 elements is asserted in pieces (one clause holds only about 250);
% 3000 solutions come back in order.
numbers(N, N, [N]) :- !.
numbers(I, N, [I|T]) :- I1 is I + 1, numbers(I1, N, T).

upto(I, N, I) :- I =< N.
upto(I, N, X) :- I < N, I1 is I + 1, upto(I1, N, X).

long :- findall(L, numbers(1, 600, L), [Big]), length(Big, N), sum_list(Big, S),
    findall(f(X, [X]), upto(1, 3000, X), Many), length(Many, M), last(Many, Last), nth1(1500, Many, Middle),
    print('a solution of ', N, ' numbers summing to ', S, '; ', M, ' solutions, the 1500th ', Middle, ', the last ', Last), nl.

main :- ( case(L, T, G), show(L, T, G), fail ; true ), variables, kinds, long.
