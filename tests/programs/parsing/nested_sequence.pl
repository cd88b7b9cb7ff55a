% exit: 2
% A sequence held in a variable is parsed in place of the variable with the maximum
% precedence of that place: in S * c, S = a + b, the + (500) stands where at most 400 is
% allowed. The run stops with the precedence error.
main :- S = a + b, X is S * c, print(X), nl.
