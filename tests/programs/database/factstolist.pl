% factstolist(Name/Arity, List) collects the facts of a predicate in clause order, skipping
% its rules; a chain whose first clause was removed (the old first clause's code now
% jumps to the body of the next one) is collected completely.
f(a, 1).
f(X, Y) :- g(X, Y).
f(b, 2).
g(c, 3).
r(X) :- g(X, Y).
r(X) :- f(X, Y).
h(one).
h(two).
h(three).
h(four).

collect(Label, L) :- print(Label, ': '), print(L), nl.

main :-
    factstolist(f/2, F), collect('f/2', F),
    factstolist(r/1, R), collect('r/1 (rules only)', R),
    factstolist(none/2, N), collect('none/2', N),
    factstolist(h/1, H1), collect('h/1', H1),
    retracta(h/1), factstolist(h/1, H2), collect('h/1 after retracta', H2),
    retracta(h/1), factstolist(h/1, H3), collect('h/1 after another retracta', H3),
    asserta(h(zero)), assertz(h(five)), asserti(2, h(half)),
    factstolist(h/1, H4), collect('h/1 after asserta, assertz, asserti', H4),
    assertz(f(c, 3)), factstolist(f/2, F2), collect('f/2 after assertz', F2),
    keep(kept),
    ( factstolist(f/2, [x]) -> print('bound list accepted') ; print('bound list refused') ), nl,
    ( factstolist(f, L) -> print('f accepted') ; print('f refused') ), nl,
    !.

keep(V) :- factstolist(g/2, G), print(V, ' ', G), nl.
