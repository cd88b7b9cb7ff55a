% op/3 appends operators; an operator whose name and number of operands are already in
% the table keeps its first entry. likes stays at 700 after op(800, xfx, likes): beside
% hates at 800 (xfx, so its left operand may hold at most 799) it parses; at 800 it
% would be a precedence error.
main :-
    op(700, xfx, likes),
    X = (mary likes wine), print(X), nl,
    op(800, xfx, likes),
    op(800, xfx, hates),
    Y = (tom likes jazz hates noise), print(Y), nl,
    op(200, xf, percent), op(200, fy, about),
    Z = (about half percent), print(Z), nl,
    ( op(x, xfx, foo) -> true ; print('a precedence that is not a number fails'), nl ),
    ( op(700, "xfx", foo) -> true ; print('a type that is not an atom fails'), nl ),
    ( op(700, xfx, 'foo') -> true ; print('a name that is not an atom fails'), nl ).
