% assertz adds a clause last, asserta first, asserti at a position; asserti refuses a
% position at or beyond the number of clauses (the new clause is removed again).
q(a).
q(b).
q(c).
r(a).
r(b).
r(c).

show_p :- print('p:'), p(X), print(' ', X), fail.
show_p :- nl.
show_q :- print('q:'), q(X), print(' ', X), fail.
show_q :- nl.
show_r :- print('r:'), r(X), print(' ', X), fail.
show_r :- nl.

put(N, X) :- asserti(N, r(X)), !, print('asserti(', N, ', r(', X, ')) succeeds'), nl.
put(N, X) :- print('asserti(', N, ', r(', X, ')) fails'), nl.

parent(ann, bob).
parent(bob, cid).

main :-
    assertz(p(1)), asserta(p(0)), show_p,
    assertz(p(2)), asserta(p(first)), show_p,
    asserti(2, q(x)), show_q,
    put(4, x), show_r, predicateNAC(r, 1, C), print('r has ', C, ' clauses'), nl,
    put(3, y), put(1, z), put(0, w), put(a, v), put(1.5, u), show_r,
    assertz(grand(X, Z), parent(X, Y), parent(Y, Z)),
    grand(ann, G), print('grand(ann, ', G, ')'), nl,
    assert(p(last)), show_p,
    !.
