% If-then-else commits to the first solution of its condition, and negation removes the
% choice points of the negated goal: neither runs again on backtracking, and neither
% disturbs an enclosing construct. Bindings made by a condition that then fails are
% undone before the else branch.
m(1).
m(2).
m(3).
show(Label) :- print(Label), nl.
firstM :- ( m(X) -> print(X) ; print(none) ), nl.
notM :- ( not(m(X)) -> show(a) ; show('not(m(X)) fails, else branch') ).
nested :- ( ( not(m(Y)) -> print(a) ; print(b) ), print(' after') ; print(' outer else') ), nl.
undone :- ( ( X = 1, fail ) -> print(then) ; var(X), print('X unbound in the else branch') ), nl.
notUndone :- not(( X = 1, fail )), var(X), print('X unbound after not'), nl.
count(N) :- ( ( m(X), X >= N ) -> print(X) ; print(none) ), nl.
main :- firstM, notM, nested, undone, notUndone, count(2), count(4), !.
