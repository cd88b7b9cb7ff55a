% = and the comparisons evaluate both sides first. \= leaves the bindings of its failed
% trial unification in place; == compares without binding.
report(Label, yes) :- !, print(Label, ' yes'), nl.
report(Label, no) :- print(Label, ' no'), nl.

main :-
    X = 1+2, print('X = 1+2 gives X = ', X), nl,
    ( a = a -> R1 = yes ; R1 = no ), report('a = a', R1),
    ( a = b -> R2 = yes ; R2 = no ), report('a = b', R2),
    ( 3 is 1 + 2 -> R3 = yes ; R3 = no ), report('3 is 1 + 2', R3),
    ( 4 is 1 + 2 -> R4 = yes ; R4 = no ), report('4 is 1 + 2', R4),
    ( 2 = 2.0 -> R5 = yes ; R5 = no ), report('2 = 2.0', R5),
    ( f(A, b) \= f(a, c) -> print('f(A, b) \= f(a, c) yes, A = ', A) ; print('f(A, b) \= f(a, c) no') ), nl,
    ( f(B, b) \= f(a, b) -> R6 = yes ; R6 = no ), report('f(B, b) \= f(a, b)', R6),
    ( 1 == 1.0 -> R8 = yes ; R8 = no ), report('1 == 1.0', R8),
    ( a == b -> R9 = yes ; R9 = no ), report('a == b', R9),
    ( "abc" == "abc" -> R10 = yes ; R10 = no ), report('"abc" == "abc"', R10),
    ( "abc" == "ABC" -> R11 = yes ; R11 = no ), report('"abc" == "ABC"', R11),
    ( "abc" == 'abc' -> R12 = yes ; R12 = no ), report('"abc" == ''abc''', R12),
    ( "abc" = 'ABC' -> R13 = yes ; R13 = no ), report('"abc" = ''ABC''', R13),
    ( C == C -> R14 = yes ; R14 = no ), report('C == C', R14),
    ( C == D -> R15 = yes ; R15 = no ), report('C == D', R15),
    ( C \== D -> R16 = yes ; R16 = no ), report('C \== D', R16),
    ( f(a, [1]) == f(a, [1]) -> R17 = yes ; R17 = no ), report('f(a, [1]) == f(a, [1])', R17),
    ( [] == [] -> R18 = yes ; R18 = no ), report('[] == []', R18),
    ( 1 + 1 == 2 -> R19 = yes ; R19 = no ), report('1 + 1 == 2', R19),
    ( 1 < 2 -> R20 = yes ; R20 = no ), report('1 < 2', R20),
    ( 2 =< 2 -> R21 = yes ; R21 = no ), report('2 =< 2', R21),
    ( 3 > 4 -> R22 = yes ; R22 = no ), report('3 > 4', R22),
    ( 4 >= 4 -> R23 = yes ; R23 = no ), report('4 >= 4', R23),
    ( a < b -> R24 = yes ; R24 = no ), report('a < b', R24),
    ( 1 + 1 < 3 -> R25 = yes ; R25 = no ), report('1 + 1 < 3', R25),
    ( 0.1 + 0.2 =< 0.3 -> R26 = yes ; R26 = no ), report('0.1 + 0.2 =< 0.3', R26),
    Y is a + b, print('Y is a + b gives Y = ', Y), nl,
    % Cyclic terms (there is no occurs check) compare without looping.
    P = f(P), Q = f(Q),
    ( P == Q -> R27 = yes ; R27 = no ), report('P == Q, P = f(P), Q = f(Q)', R27).
