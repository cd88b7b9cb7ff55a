% name/2 both ways: the characters of an atom, a number or a string as a list, and the
% atom, number or string that a list of characters spells.
spell(T) :- name(T, L), !, print('  ', L), nl.
spell(T) :- print('  fails'), nl.

make(L) :- name(T, L), !, kind(T, K), print('  ', K, ' ', T), nl.
make(L) :- print('  fails'), nl.

kind(T, atom) :- atom(T), !.
kind(T, number) :- number(T), !.
kind(T, other).

main :-
    print('from a list'), nl,
    make([a, b, c]),
    make([1, 2]),
    make(['A', b]),
    make([+, +]),
    make([-, 4, '.', 5]),
    make([0, 0, 7]),
    make([a, '_', 'B', 9]),
    make([x, ' ', y]),
    make([]),
    make([9.8, 1]),
    make([ab, c]),
    make([f(x)]),
    make([10]),
    make([a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z, a, b, c, d, e, f]),
    make([a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z, a, b, c, d, e, f, g]),
    make([a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z, a, b, c, d, e, f, 77]),
    print('to a list'), nl,
    spell(abc),
    spell(hello_World2),
    spell(12),
    spell(1.5),
    spell(0.1),
    spell(100),
    spell(1.0e20),
    spell(0.000001),
    spell(- 5),
    spell('hello world'),
    spell("A-Z #1"),
    spell(''),
    spell(f(x)),
    spell([a]),
    ( name(abc, foo) -> print('  name(abc, foo) succeeds') ; print('  name(abc, foo) fails') ), nl,
    ( name(abc, []) -> print('  name(abc, []) succeeds') ; print('  name(abc, []) fails') ), nl,
    ( name('', []) -> print('  name('''', []) succeeds') ; print('  name('''', []) fails') ), nl,
    ( name(abc, [a, b, c]) -> print('  name(abc, [a, b, c]) succeeds') ; print('  name(abc, [a, b, c]) fails') ), nl,
    !.
