% Operator sequences are parsed at run time: the operator with the highest precedence
% is principal, the rightmost among equals, so operators of one precedence group to the
% left; "+" and "-" in first position are signs. Operator names ignore letter case.
show(Label, Expression) :- X is Expression, print(Label, ' -> ', X), nl.

main :-
    show('7 mOD 2', 7 mOD 2),
    show('1 - 2 - 3', 1 - 2 - 3),
    show('12 / 2 / 3', 12 / 2 / 3),
    show('2 - 3 + 4', 2 - 3 + 4),
    show('2 * 3 + 4', 2 * 3 + 4),
    show('2 + 3 * 4', 2 + 3 * 4),
    show('- 3 + 4', - 3 + 4),
    show('- (3 + 4)', - (3 + 4)),
    show('+ 5', + 5),
    show('2 * 3 mod 4', 2 * 3 mod 4),
    show('8 / 2 * 2', 8 / 2 * 2),
    show('1 - (2 - 3)', 1 - (2 - 3)),
    X = 1+2, print('X = 1+2 binds X to ', X), nl.
