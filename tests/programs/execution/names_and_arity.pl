% Predicate names ignore letter case; a call with an arity no clause has fails silently.
foo(1).
foo(2).
main :-
    ( fOO(2) -> print('fOO(2) calls foo/1') ; print(missing) ), nl,
    ( foo(1, 2) -> print('foo/2 found') ; print('foo/2 fails') ), nl.
