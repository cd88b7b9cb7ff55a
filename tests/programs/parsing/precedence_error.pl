% exit: 2
% mod is xfx at 300: the left operand of the principal (rightmost) mod may hold at
% most precedence 299, so a second mod there is a precedence error.
% The run stops with the parse error; what was printed before it is shown.
main :- print(before), nl, X is 7 mod 2 mod 3, print(X), nl.
