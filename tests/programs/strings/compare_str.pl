% compareStr: texts in the locale's order, as they are with mode yes and upper-cased with
% any other mode; two numbers by value. R is -1, 0 or 1.
cmp(Mode, A, B) :- compareStr(Mode, A, B, R), print('compareStr(', Mode, ', ', A, ', ', B, ') -> ', R), nl.

main :-
    cmp(no, abc, 'ABC'),
    cmp(yes, abc, 'ABC'),
    cmp(yes, 'ABC', abc),
    cmp(yes, abc, "abc"),
    cmp(yes, apple, banana),
    cmp(no, 'Zebra', apple),
    cmp(yes, 'Zebra', apple),
    cmp(x, 10, 9),
    cmp(x, 9, 10),
    cmp(x, 2.50, 2.5),
    compareStr(x, 10, '9', R), print('compareStr(x, 10, ''9'') -> ', R, ' (a number and a text compare as texts)'), nl,
    ( compareStr(1, a, b, _) -> true ; print('a mode that is not an atom fails'), nl ),
    ( compareStr(yes, f(a), b, _) -> true ; print('a structure fails'), nl ).
