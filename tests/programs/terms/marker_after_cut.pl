% functor/3 gives a second solution on backtracking. When a cut removes its choice point,
% the next plain call of the same goal is a first solution again.
f(N, A) :- functor(a + b * c, N, A), !.
all :- functor(a + b * c, N, A), print(N, '/', A), nl, fail.
all.
main :- f(N1, A1), print(N1, '/', A1), nl, f(N2, A2), print(N2, '/', A2), nl, all.
