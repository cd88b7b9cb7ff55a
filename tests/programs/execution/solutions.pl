% Every solution in order on backtracking; a goal without solutions fails.
n(1).
n(2).
n(3).
main :- n(X), print(X), nl, fail.
main :- ( n(4) -> print(found) ; print('n(4) has no solution') ), nl.
