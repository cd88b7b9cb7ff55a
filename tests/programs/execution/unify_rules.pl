% Strings: a single-quoted side makes the comparison ignore letter case; two
% double-quoted strings compare with case. Numbers compare by value.
same(A, B) :- A = B, !, print(A, ' = ', B), nl.
same(A, B) :- print(A, ' \= ', B), nl.
s("abc").
s2('ABC').
main :-
    s(S), s2(T), same(S, T),
    s(U), ( U = "ABC" -> print(same) ; print('"abc" and "ABC" differ') ), nl,
    ( n(2.0) -> print('2 and 2.0 unify') ; print(differ) ), nl.
n(2).
