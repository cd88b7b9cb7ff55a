% arg/3: argument K of a structure or a list pair; the operands of an operator
% expression's principal operator and, on backtracking, the items of the flat sequence.
all(K, T) :- arg(K, T, X), print('  ', X), nl, fail.
all(K, T).

main :-
    print('arg(2, a - b - c, X)'), nl, all(2, a - b - c),
    print('arg(1, a - b - c, X)'), nl, all(1, a - b - c),
    print('arg(1, - a, X)'), nl, all(1, - a),
    print('arg(2, - a, X)'), nl, all(2, - a),
    print('arg(1, 2 * 3 + 4, X)'), nl, all(1, 2 * 3 + 4),
    print('arg(2, f(a, b, c), X)'), nl, all(2, f(a, b, c)),
    print('arg(4, f(a, b, c), X)'), nl, all(4, f(a, b, c)),
    print('arg(1, [h, i], X) and arg(2, [h, i], X)'), nl, all(1, [h, i]), all(2, [h, i]),
    print('arg(3, [h, i], X)'), nl, all(3, [h, i]),
    print('arg(2, (p, q, r), X)'), nl, all(2, (p, q, r)),
    print('arg(2, a b c, X)'), nl, all(2, a b c),
    print('arg(2.7, f(a, b, c), X)'), nl, all(2.7, f(a, b, c)),
    print('arg(0, f(a), X)'), nl, all(0, f(a)),
    print('arg(1, abc, X)'), nl, all(1, abc),
    arg(1, f(Y), bound), print('arg(1, f(Y), bound) binds Y = ', Y), nl,
    !.
