% Variables first met inside one branch of a disjunction or an if-then-else keep their
% binding after the group, stay unbound when another branch ran, and are one variable
% in every branch that names them.
pick(X) :- ( X = first ; X = second ).
sign(N, S) :- ( N > 0 -> S = pos ; ( N < 0 -> S = neg ; S = zero ) ).
firstPick(P) :- pick(P), !.
secondPick(P) :- pick(P), P = second, !.
main :-
    ( X = f(a) ; true ), !, print(X), nl,
    ( fail ; Y = 3 ), print(Y), nl,
    ( 1 = 2 -> Z = then ; Z = else ), print(Z), nl,
    ( 1 = 1 -> W = then ; W = else ), print(W), nl,
    ( V = 1 -> true ; true ), print(V), nl,
    ( fail -> U = then ; true ), var(U), print('U stays unbound'), nl,
    firstPick(P1), secondPick(P2), print(P1 / P2), nl,
    sign(-4, S1), sign(0, S2), sign(7, S3), print([S1, S2, S3]), nl,
    ( Q = 1 ; Q = 2 ), print(Q), nl, Q = 2.
