% random/1, /2 and /3 and their value ranges. The draws themselves differ from run to
% run; what is printed does not.
in_range(R, Lo, Hi) :- R >= Lo, R =< Hi, integer(R).

draws(0) :- !.
draws(N) :-
    random(R1), R1 >= 0, R1 < 1,
    random(6, R2), in_range(R2, 0, 5),
    random(10, 13, R3), in_range(R3, 10, 12),
    random(-5, 2, R4), in_range(R4, 0, 1),
    M is N - 1, draws(M).

main :-
    ( random(5, 3, _) -> true ; print('random(5, 3, R) fails'), nl ),
    random(3, 3, R1), print('random(3, 3, R) -> ', R1), nl,
    random(0, R2), print('random(0, R) -> ', R2), nl,
    random(-7, R3), print('random(-7, R) -> ', R3), nl,
    random(1, R4), print('random(1, R) -> ', R4), nl,
    ( random(x, _) -> true ; print('random(x, R) fails'), nl ),
    ( random(5, 1) -> true ; print('random(5, 1) fails: the result must be unbound'), nl ),
    draws(200), print('200 rounds of draws stay in their ranges'), nl.
