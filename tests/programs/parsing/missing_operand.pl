% exit: 2
% A binary operator in last position has no right operand.
% The run stops with the parse error; what was printed before it is shown.
main :- print(before), nl, X is 1 +, print(X), nl.
