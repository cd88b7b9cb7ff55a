% functor/3 and =.. of an operator expression give the principal operator, then the
% sequence's own name on backtracking. The same clause run twice, the second time before
% backtracking reaches the first, leaves a first solution at the same cell each time:
% each run gets its own second solution.

t(L) :- functor(L, F, _), print(F), nl.
u(L) :- L =.. [F|_], print(F), nl.

main :- t(a + b), t(c), fail.
main :- u(x - y), u(z * w), fail.
main :- t(p + q), t(r + s), fail.
main.
