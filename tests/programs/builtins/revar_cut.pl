% A cut that removes the choice point of a renewal record drops the record: a later
% choice point at the same place does not inherit the earlier loop's renewed variable.
p(1).
p(2).
p(3).
loop(Tag, X) :- p(N), show(Tag, N, X), revar(X), X = f(N), N >= 2, !.
show(Tag, N, X) :- var(X), !, print(Tag, N, ' unbound'), nl.
show(Tag, N, X) :- print(Tag, N, ' ', X), nl.
main :- loop(first, _), loop(second, _).
