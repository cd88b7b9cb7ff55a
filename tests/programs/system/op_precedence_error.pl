% exit: 2
% A precedence outside 1..1200 is a run-time error that ends the run (the operator is
% still added, with its precedence clamped into range).
main :- op(0, xfx, foo), print('not reached'), nl.
