% The run loop's worked example: a query calls p/1, whose clause calls q/1.
q(a).
p(X) :- q(X).
main :- p(Y), print(Y), nl.
