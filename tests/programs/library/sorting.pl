% load: lists.pl
% The standard order of lib/lists.pl and the sorts built on it: msort/2 keeps
% duplicates, sort/2 drops identical terms, keysort/2 orders Key-Value pairs by key;
% all three are stable. compare/3 gives <, = or >, and fails between terms that differ
% only in their variables, which have no order among themselves here.

% case(Label, Template, Goal): Goal's solutions, each shown as Template.
case('msort([b, a, c, a], S)', S, msort([b, a, c, a], S)).
case('sort([b, a, c, a], S)', S, sort([b, a, c, a], S)).
case('msort([], S)', S, msort([], S)).
case('sort([x], S)', S, sort([x], S)).
case('sort([c, b, a], [a, b, c])', yes, sort([c, b, a], [a, b, c])).
case('sort([c, b, a], [c, b, a])', yes, sort([c, b, a], [c, b, a])).
case('mSoRt([2, 1], S)', S, mSoRt([2, 1], S)).
% The order of the kinds: numbers, atoms ([] among them), strings, compound terms.
case('msort of one of each kind', S, msort([f(x), "s", 'b', a, [], 1.5, g(a, b), -2, [1], 'B', 3], S)).
% Numbers by value; 2 and 2.0 are the same number, so sort/2 keeps one of them.
case('msort([2, 1.5, -3, 10, 2.0], S)', S, msort([2, 1.5, -3, 10, 2.0], S)).
case('sort([2, 1.5, -3, 10, 2.0], S)', S, sort([2, 1.5, -3, 10, 2.0], S)).
% Texts in the collation order: letter case decides only between equal letters, and a
% single-quoted string comes before the double-quoted one of the same text.
case('msort([''Zebra'', ''apple'', ''Apple'', ''zebra''], S)', S, msort(['Zebra', 'apple', 'Apple', 'zebra'], S)).
case('msort([banana, apple, cherry], S)', S, msort([banana, apple, cherry], S)).
case('msort([''b'', b, "b", ''B''], S)', S, msort(['b', b, "b", 'B'], S)).
case('sort(["x", ''x'', "x"], S)', S, sort(["x", 'x', "x"], S)).
% Compound terms by arity, then name, then arguments; lists element by element; an
% operator expression by its principal operator and operands.
case('msort([f(b), g(a), f(a, a), a, f(a)], S)', S, msort([f(b), g(a), f(a, a), a, f(a)], S)).
case('msort([[2], [1, 2], [1], []], S)', S, msort([[2], [1, 2], [1], []], S)).
case('msort([a - b, a + b, 1 + 2, - a], S)', S, msort([a - b, a + b, 1 + 2, - a], S)).
case('sort([f(1, [a]), f(1, [a]), f(1, [b])], S)', S, sort([f(1, [a]), f(1, [a]), f(1, [b])], S)).
% Stability: elements equal in the order keep their places.
case('msort([b-2, a-9, b-1], S)', S, msort([b-2, a-9, b-1], S)).
case('keysort([b-1, a-2, b-0, a-1], S)', S, keysort([b-1, a-2, b-0, a-1], S)).
% After a quoted text, -4 reads as the number -4: "s"-4 is no pair, "s" - 4 is.
case('keysort([x-1, f(y)-2, 1-3, "s" - 4], S)', S, keysort([x-1, f(y)-2, 1-3, "s" - 4], S)).
case('keysort([x-1, "s"-4], S)', S, keysort([x-1, "s"-4], S)).
case('keysort([a-b-c, a-1], S)', S, keysort([a-b-c, a-1], S)).
case('keysort([], S)', S, keysort([], S)).
case('keysort([a-1, b], S)', S, keysort([a-1, b], S)).
case('pairs_keys_values([a-1, b-2], K, V)', K/V, pairs_keys_values([a-1, b-2], K, V)).
case('pairs_keys_values(P, [a, b], [1, 2])', P, pairs_keys_values(P, [a, b], [1, 2])).
case('pairs_keys_values(P, [a], [1, 2])', P, pairs_keys_values(P, [a], [1, 2])).
case('compare(O, 1, a)', O, compare(O, 1, a)).
case('compare(O, a, 1)', O, compare(O, a, 1)).
case('compare(O, f(a), f(a))', O, compare(O, f(a), f(a))).
case('compare(O, 1, 1.0)', O, compare(O, 1, 1.0)).
case('compare(O, abc, aBC)', O, compare(O, abc, aBC)).
case('compare(O, ''abc'', ''aBC'')', O, compare(O, 'abc', 'aBC')).
case('compare(O, f(b), g(a))', O, compare(O, f(b), g(a))).
case('compare(<, 1, 2)', yes, compare(<, 1, 2)).
case('compare(=, 1, 2)', yes, compare(=, 1, 2)).
case('compare(O, X, X)', O, compare(O, X, X)).
case('compare(O, X, Y)', O, compare(O, X, Y)).
case('compare(O, X, 1)', O, compare(O, X, 1)).
case('compare(O, f(X, b), f(Y, a))', O, compare(O, f(X, b), f(Y, a))).
% Variables: before everything else, kept in their order, and dropped by sort/2 only
% when they are the same variable. They are bound after the sort, to show which is which.
case('msort([b, X, 1], S), X = x', S, sorted_then_bound(msort, [b, X, 1], [X], S)).
case('msort([Y, X, Y], S), X = x, Y = y', S, sorted_then_bound(msort, [Y, X, Y], [X, Y], S)).
case('sort([Y, X, Y], S), X = x, Y = y', S, sorted_then_bound(sort, [Y, X, Y], [X, Y], S)).
case('sort([f(X), f(Y), f(X)], S), X = x, Y = y', S, sorted_then_bound(sort, [f(X), f(Y), f(X)], [X, Y], S)).
case('sort([f(X, 2), f(Y, 1), f(X, 2)], S), X = x, Y = y', S, sorted_then_bound(sort, [f(X, 2), f(Y, 1), f(X, 2)], [X, Y], S)).

% Sorts the list with msort or sort, then binds the variables to x, y, ...
sorted_then_bound(msort, L, Vs, S) :- msort(L, S), bind_names(Vs, [x, y, z]).
sorted_then_bound(sort, L, Vs, S) :- sort(L, S), bind_names(Vs, [x, y, z]).

bind_names([], _).
bind_names([V|Vs], [N|Ns]) :- same(V, N), bind_names(Vs, Ns).

same(X, X).

% Each goal runs first in a branch of ; (through call/1): a cut in an exported library
% predicate of one clause would cut the ; too, and the line would lose its end.
show(Label, T, G) :- print(Label, ' ->'), ( no_solution(G) -> print(' no') ; ( call(G), print(' ', T), fail ; true ) ), nl.

no_solution(G) :- not(call(G)).

% A longer list: 3000 numbers in a scrambled order, sorted, checked in order and
% without the duplicates that the scrambling made.
scrambled(0, _, []) :- !.
scrambled(N, S, [X|T]) :- Y is S * 7919 + 13, X is Y mod 1009, N1 is N - 1, scrambled(N1, X, T).

ascending([_]) :- !.
ascending([A, B|T]) :- A =< B, ascending([B|T]).

increasing([_]) :- !.
increasing([A, B|T]) :- A < B, increasing([B|T]).

long :- scrambled(3000, 1, L), msort(L, M), length(M, NM), ascending(M), sort(L, S), length(S, NS), increasing(S),
    nth0(0, S, First), last(S, Last),
    print('3000 scrambled numbers: msort keeps ', NM, ' in order, sort keeps ', NS, ' from ', First, ' to ', Last), nl.

main :- ( case(L, T, G), show(L, T, G), fail ; true ), long.
