% =../2 in both directions: a term and the list of its functor and arguments. An
% operator expression gives [Op, Left, Right] first and ['..', Items...] on backtracking.
parts(T) :- T =.. L, print('  ', L), nl, fail.
parts(T).

made(L) :- T =.. L, print('  ', T), nl.

% Calls of =.. inside a parenthesised condition are kept out of main: each case is a
% predicate of its own.
refused(L) :- T =.. L, !, print('  ', L, ' accepted'), nl.
refused(L) :- print('  ', L, ' refused'), nl.
univ_fails(T, L) :- T =.. L, !, print('  ', T, ' =.. ', L, ' succeeds'), nl.
univ_fails(T, L) :- print('  ', T, ' =.. ', L, ' fails'), nl.

main :-
    print('T =.. L'), nl,
    parts(foo(a, b)),
    parts([1, 2]),
    parts([]),
    parts(a + b),
    parts(- a),
    parts(1 + 2 * 3),
    parts(a b),
    parts((x, y)),
    parts(abc), parts(3), parts('it''s'),
    univ_fails(foo, bar),
    univ_fails(foo, []),
    print('L =.. T'), nl,
    made([foo, a, b]),
    made(['.', a, []]),
    made(['.', a, [b, c]]),
    made(['.', x]),
    made(['.']),
    made([+, 1, 2]),
    made([-, 1]),
    made([*, a + b, c]),
    made([sin, 1]),
    made(['..', a, b, c]),
    made(['...', a, b]),
    made([abc]), made([3]), made(['text']),
    refused(['.', a, b]),
    refused([3, a]),
    refused(['..']),
    refused(foo),
    refused([f(x), a]),
    refused(['text', a]),
    !.
