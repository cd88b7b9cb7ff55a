% A deterministic tail-recursive count to N: the first clause's cut leaves no choice,
% and the recursive call is the clause's last goal. It should run in constant space.

count(N, N) :- !.
count(I, N) :- I1 is I + 1, count(I1, N).

bench(N) :- count(0, N), print(N), nl.
