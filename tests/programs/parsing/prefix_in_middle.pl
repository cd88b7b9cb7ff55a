% exit: 2
% sin is a one-operand operator; as principal operator between two operands it is a
% precedence error.
% The run stops with the parse error; what was printed before it is shown.
main :- print(before), nl, X is 1 sin 2, print(X), nl.
