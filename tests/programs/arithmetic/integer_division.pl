% mod and div take integral operands: the remainder has the sign of the dividend, the
% quotient is truncated toward zero; anything else is undefined. A sign written after
% mod is read as a binary minus, so a negative divisor comes from a variable or from the
% functional form.
show(Label, Expression) :- X is Expression, print(Label, ' -> ', X), nl.

main :-
    show('7 mod 2', 7 mod 2),
    show('7.5 mod 2', 7.5 mod 2),
    show('7 mod 0', 7 mod 0),
    show('8 mod 2.0', 8 mod 2.0),
    show('7 div 2', 7 div 2),
    show('-7 div 2', -7 div 2),
    show('7 div 0', 7 div 0),
    show('7 div 2.5', 7 div 2.5),
    N = -2,
    show('7 mod N, N = -2', 7 mod N),
    show('-7 mod 2', -7 mod 2),
    show('-7 div N, N = -2', -7 div N),
    show('mod(7, -2)', mod(7, -2)),
    show('div(-7, 2)', div(-7, 2)),
    show('mod(a, 2)', mod(a, 2)),
    show('a mod 2', a mod 2).
