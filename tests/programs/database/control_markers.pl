% In the goal arguments of the assert family, the strings '->', ';' and '|' stand for the
% control constructs of the clause body; not(A, ';', B) becomes not(A ; B). A marker
% directly after the head has no goal to attach to: the call fails and adds nothing (m/0
% stays the placeholder that the goal m below made, counted as 1).
q(1).
q(2).
r :- print(then).
s :- print(else).
t(X) :- print(t(X)).

main :-
    asserta(p(X), q(X), '->', r, ';', s),
    p(1), nl, p(3), nl,
    assertz(u(X), q(X), '|', t(X)),
    u(2), print(' u(2)'), nl,
    u(5), nl,
    assertz(v(X), not(q(X), ';', t(X)), print(neither)),
    ( v(7) -> print(' v(7) succeeds') ; print(' v(7) fails') ), nl,
    ( v(1) -> print(' v(1) succeeds') ; print(' v(1) fails') ), nl,
    assertz(w(X), not(q(X), ';', fail)),
    ( w(7) -> print('w(7) succeeds') ; print('w(7) fails') ), nl,
    ( w(2) -> print('w(2) succeeds') ; print('w(2) fails') ), nl,
    ( asserta(m, ';', r) -> print('marker after the head accepted') ; print('marker after the head refused') ), nl,
    predicateNAC(m, 0, C), print('m has ', C, ' clauses'), nl,
    ( assertz(m, 'just a note', r) -> m ; print('note refused') ), nl,
    !.
