% call/1 runs a structure or an atom as a goal: a user predicate (with its alternatives
% on backtracking) or a built-in. Anything else, and an undefined predicate, fails.
q(1).
q(2).
check(Label, Goal) :- call(Goal), !, print(Label, ' yes'), nl.
check(Label, _) :- print(Label, ' no'), nl.
absent :- not(call(foo(1))).
% call(call(... call(G) ...)), nested N deep.
nest(0, G, G) :- !.
nest(N, G, C) :- M is N - 1, nest(M, call(G), C).

main :-
    print(a), call(nl), print(b), nl,
    call(print(printed_by_call)), nl,
    ( call(q(X)), print(q(X)), nl, fail ; true ),
    call(call(call(print(nested)))), nl,
    check('call(foo(1))', foo(1)),
    check('call(fail)', fail),
    check('call(true)', true),
    check('call(atom(a))', atom(a)),
    check('call(3)', 3),
    check('call(_)', _),
    check('call("text")', "text"),
    check('not(call(foo(1)))', absent),
    check('call(doit3(a, b, c))', doit3(a, b, c)),
    check('call(trace)', trace),
    nest(100000, print(nested_100000_deep), Deep), call(Deep), nl.
