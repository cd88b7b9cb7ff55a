% functor/3 takes a term apart or builds one. An operator expression of one segment
% gives its principal operator first and, on backtracking, the flat sequence with the
% functor '..'; lists have the functor '.', groups '...'.
show(T) :- functor(T, N, A), print('  ', N, ' / ', A), nl, fail.
show(T).

c :- !.

build(Label, T) :- print(Label, ': ', T), nl.

main :-
    print('a + b * c'), nl, show(a + b * c),
    print('- a'), nl, show(- a),
    print('a - b - c'), nl, show(a - b - c),
    print('foo(x, y)'), nl, show(foo(x, y)),
    print('[1, 2]'), nl, show([1, 2]),
    print('[]'), nl, show([]),
    print('(1, 2, 3)'), nl, show((1, 2, 3)),
    print('abc, 42, ''text'''), nl, show(abc), show(42), show('text'),
    print('a b (two segments)'), nl, show(a b),
    print('a cut in a later goal keeps the second solution:'), nl,
    ( functor(x * y, N, A), c, print('  ', N, ' / ', A), nl, fail ; true ),
    functor(T1, foo, 2), arg(1, T1, x), arg(2, T1, y), build('functor(T, foo, 2)', T1),
    functor(T2, +, 2), arg(1, T2, 1), arg(2, T2, 2), build('functor(T, +, 2)', T2),
    functor(T3, -, 1), arg(1, T3, 7), build('functor(T, -, 1)', T3),
    functor(T4, sin, 1), arg(1, T4, a), arg(2, T4, b), build('functor(T, sin, 1)', T4),
    functor(T5, '.', 2), arg(1, T5, h), arg(2, T5, [t]), build('functor(T, ''.'', 2)', T5),
    functor(T6, '.', 0), build('functor(T, ''.'', 0)', T6),
    functor(T7, '..', 3), arg(1, T7, p), arg(2, T7, q), arg(3, T7, r), build('functor(T, ''..'', 3)', T7),
    functor(T8, '...', 2), arg(1, T8, 1), arg(2, T8, 2), build('functor(T, ''...'', 2)', T8),
    functor(T9, 42, 0), build('functor(T, 42, 0)', T9),
    functor(T10, foo, 0), build('functor(T, foo, 0)', T10),
    ( functor(T11, foo, 256) -> print('arity 256 accepted') ; print('arity 256 refused') ), nl,
    ( functor(T12, '.', 1) -> print('''.'' of arity 1 accepted') ; print('''.'' of arity 1 refused') ), nl,
    ( functor(T13, f(x), 1) -> print('a structure as name accepted') ; print('a structure as name refused') ), nl,
    !.
