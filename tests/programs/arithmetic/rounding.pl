% Every computed number is kept at 10 significant digits, also between the steps of one
% expression; a number that is only passed through keeps the text it was written with.
show(Label, Expression) :- X is Expression, print(Label, ' -> ', X), nl.

main :-
    show('1/3*3', 1/3*3),
    show('2/3', 2/3),
    show('0.1 + 0.2', 0.1 + 0.2),
    X is 0.1 + 0.2,
    ( X == 0.3 -> print('0.1 + 0.2 == 0.3') ; print('0.1 + 0.2 \== 0.3') ), nl,
    show('12345678901 + 0', 12345678901 + 0),
    show('123456789 * 10', 123456789 * 10),
    show('100000 * 100000', 100000 * 100000),
    show('1 / 3000000', 1 / 3000000),
    show('7.50', 7.50),
    show('7.50 + 0', 7.50 + 0),
    show('10 / 4', 10 / 4).
