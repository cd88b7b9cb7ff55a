% retractall and abolish remove every clause of a predicate; the predicate stays known
% (predicateNAC then counts its placeholder as 1). Of a predicate never referred to they
% succeed and leave nothing behind.
k(1).
k(2).
uses_r :- referred(1).

count(Name) :- predicateNAC(Name, 1, C), print(Name, '/1: ', C), nl.

main :-
    count(unknown),
    retractall(unknown/1), print('retractall(unknown/1) succeeds'), nl,
    count(unknown),
    count(referred),
    retractall(referred/1), count(referred),
    count(k),
    retractall(k/1), count(k),
    print('k:'), ( k(X) -> print(' still there') ; print(' none') ), nl,
    assertz(k(3)), count(k), k(Y), print('k(', Y, ')'), nl,
    abolish(k/1), count(k),
    ( retractall(k) -> print('retractall(k) succeeds') ; print('retractall(k) fails') ), nl,
    ( retractall(k/a) -> print('retractall(k/a) succeeds') ; print('retractall(k/a) fails') ), nl,
    ( retractall(k/1.5) -> print('retractall(k/1.5) succeeds') ; print('retractall(k/1.5) fails') ), nl,
    !.
