% If-then-else, if-then without else (which goes on when its condition fails), and
% negation.
m(1).
m(2).
check(X) :- ( m(X) -> print(X, ' is m') ; print(X, ' is not m') ), nl.
main :-
    check(2), check(5),
    ( m(7) -> print(unreachable) ), print('if-then without else goes on'), nl,
    ( not(m(7)) -> print('not(m(7)) succeeds') ; true ), nl,
    ( not(m(1)) -> true ; print('not(m(1)) fails') ), nl.
