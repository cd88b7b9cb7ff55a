% exit: 2
% A clause text that the compiler refuses (here a body goal that is an unbound variable)
% stops the run with the compiler's message; the text printed before it is shown, and
% nothing after the assert runs.
main :- print(before), nl, assertz(p(1), X), print(after), nl.
