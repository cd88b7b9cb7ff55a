% exit: 2
% A clause text that the compiler refuses (here a body goal that is an unbound variable)
% stops the run with the compiler's message: the run ends with an error answer, which
% carries no printed text, and nothing after the assert runs.
main :- print(before), nl, assertz(p(1), X), print(after), nl.
