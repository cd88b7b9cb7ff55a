% retract removes the first clause that reads the same up to the names of variables;
% retracta, retractz and retracti remove a clause by its position.
p(1).
p(Y).
w(X).
s(1).
s(X) :- t(X).
s(2).
t(3).
v(a).
v(b).
v(c).
v(d).

show_p :- print('p:'), p(X), print(' ', X), fail.
show_p :- nl.
show_s :- print('s:'), s(X), print(' ', X), fail.
show_s :- nl.
show_v :- print('v:'), v(X), print(' ', X), fail.
show_v :- nl.
count(Name) :- predicateNAC(Name, 1, C), print(Name, ' has ', C), nl.

main :-
    ( retract(p(X)) -> print('retract(p(X)) succeeds') ; print('retract(p(X)) fails') ), nl,
    show_p,
    ( retract(p(X)) -> print('again succeeds') ; print('again fails') ), nl,
    ( retract(w(1)) -> print('retract(w(1)) succeeds') ; print('retract(w(1)) fails') ), nl,
    count(w),
    ( retract(s(X), t(X)) -> print('rule retracted') ; print('rule kept') ), nl,
    show_s,
    ( retract(none(1)) -> print('retract(none(1)) succeeds') ; print('retract(none(1)) fails') ), nl,
    count(none),
    retracta(v/1), show_v,
    retractz(v/1), show_v,
    ( retracti(3, v/1) -> print('retracti(3) succeeds') ; print('retracti(3) fails') ), nl,
    retracti(2, v/1), show_v,
    retractz(v/1), count(v),
    ( retractz(v/1) -> print('retractz succeeds') ; print('retractz fails') ), nl,
    !.
