% The evaluable functions, char and val, the atoms for impossible results, groups, and a
% function name written as a prefix operator.
show(Label, Expression) :- X is Expression, print(Label, ' -> ', X), nl.

main :-
    show('sin(1)', sin(1)),
    show('sin 1', sin 1),
    show('sIN(0)', sIN(0)),
    show('cos(0)', cos(0)),
    show('exp(1)', exp(1)),
    show('arctan(1)', arctan(1)),
    show('ln(1)', ln(1)),
    show('ln(0)', ln(0)),
    show('abs(-3)', abs(-3)),
    show('sqr(3)', sqr(3)),
    show('sqrt(16)', sqrt(16)),
    show('sqrt(-1)', sqrt(-1)),
    show('floor(2.7)', floor(2.7)),
    show('floor(-2.5)', floor(-2.5)),
    show('sin(a)', sin(a)),
    show('char(65)', char(65)),
    C is char(65),
    print('f(C), C is char(65) -> ', f(C)), nl,
    show('char(0)', char(0)),
    show('val(a)', val(a)),
    show('val(7)', val(7)),
    show('val(12)', val(12)),
    show('val("b")', val("b")),
    show('val(''C'')', val('C')),
    show('(2 + 3)', (2 + 3)),
    show('((5))', ((5))),
    show('(2 + 3) * 2', (2 + 3) * 2),
    show('(2 + 3) + 1', (2 + 3) + 1).
