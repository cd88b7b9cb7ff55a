% predicateNdx(N, Clause) gives the position of the first clause that reads the same as
% Clause up to the names of variables, and leaves the clauses as they were.
p(1).
p(Z).
q(a) :- p(a).
q(b).
q(X) :- p(X), q(b).

main :-
    predicateNdx(N, p(Y)), print('p(Y) is clause ', N), nl,
    predicateNdx(M, p(1)), print('p(1) is clause ', M), nl,
    predicateNAC(p, 1, C), print('p has ', C, ' clauses'), nl,
    ( predicateNdx(2, p(W)) -> print('2 matches p(W)') ; print('2 does not match p(W)') ), nl,
    ( predicateNdx(1, p(W)) -> print('1 matches p(W)') ; print('1 does not match p(W)') ), nl,
    ( predicateNdx(K, p(2)) -> print('p(2) found') ; print('p(2) not found') ), nl,
    predicateNdx(R, q(A), p(A), q(b)), print('the rule is clause ', R), nl,
    predicateNdx(F, q(b)), print('q(b) is clause ', F), nl,
    ( predicateNdx(G, q(a)) -> print('the fact q(a) found') ; print('the fact q(a) not found') ), nl,
    ( predicateNdx(H, nothing(1)) -> print('nothing(1) found') ; print('nothing(1) not found') ), nl,
    predicateNAC(q, 1, D), print('q has ', D, ' clauses'), nl,
    !.
