% Symbolic differentiation over structure terms (plus, minus, times, divide, power,
% exp, log), the four classic expressions, 30,000 times: head matching of structures
% and term building.

d(plus(U, V), X, plus(DU, DV)) :- !, d(U, X, DU), d(V, X, DV).
d(minus(U, V), X, minus(DU, DV)) :- !, d(U, X, DU), d(V, X, DV).
d(times(U, V), X, plus(times(DU, V), times(U, DV))) :- !, d(U, X, DU), d(V, X, DV).
d(divide(U, V), X, divide(minus(times(DU, V), times(U, DV)), power(V, 2))) :- !,
    d(U, X, DU), d(V, X, DV).
d(power(U, N), X, times(DU, times(N, power(U, N1)))) :- integer(N), !,
    N1 is N - 1, d(U, X, DU).
d(neg(U), X, neg(DU)) :- !, d(U, X, DU).
d(exp(U), X, times(exp(U), DU)) :- !, d(U, X, DU).
d(log(U), X, divide(DU, U)) :- !, d(U, X, DU).
d(X, X, 1) :- !.
d(_, _, 0).

% The expressions are facts: in Vek = evaluates its arguments, which would rebuild each
% structure before the head match.
ops8(times(plus(x, 1), times(plus(power(x, 2), 2), plus(power(x, 3), 3)))).
divide10(divide(divide(divide(divide(divide(divide(divide(divide(divide(x, x), x), x), x), x), x), x), x), x)).
log10(log(log(log(log(log(log(log(log(log(log(x))))))))))).
times10(times(times(times(times(times(times(times(times(times(x, x), x), x), x), x), x), x), x), x)).

all(D1, D2, D3, D4) :-
    ops8(E1), d(E1, x, D1), divide10(E2), d(E2, x, D2),
    log10(E3), d(E3, x, D3), times10(E4), d(E4, x, D4).

count(I, _, I).
count(I, N, J) :- I < N, I1 is I + 1, count(I1, N, J).

rounds(Outer, Inner) :- count(1, Outer, _), count(1, Inner, _), all(_, _, _, _), fail.
rounds(_, _).

bench :- rounds(100, 300), ops8(E), d(E, x, D), print(D), nl.
