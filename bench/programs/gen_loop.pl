% A failure-driven loop over a recursive generator: upto/3 gives 1..N one solution at a
% time, each from one level deeper than the last. Every solution should cost the same.

upto(I, N, I) :- I =< N.
upto(I, N, X) :- I < N, I1 is I + 1, upto(I1, N, X).

loop(N) :- upto(1, N, _), fail.
loop(_).

bench(N) :- loop(N), upto(1, N, X), X >= N, print(X), nl.
