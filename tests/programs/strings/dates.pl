% datenow and timenow. The date and time change from run to run, so the program prints
% only what does not: kinds, the default patterns compared with the explicit ones,
% literal text, and the day zero that a time of day has as its date.
same(A, B) :- compareStr(yes, A, B, 0).

% The default pattern and the explicit one give the same text; a clock that moves on
% between the two calls is given two more tries.
default_date(0) :- !, fail.
default_date(_) :- datenow('', A), datenow("mm'/'dd'/'yyyy", B), same(A, B), !.
default_date(N) :- M is N - 1, default_date(M).
default_time(0) :- !, fail.
default_time(_) :- timenow('', A), timenow("hh':'nn':'ss", B), same(A, B), !.
default_time(N) :- M is N - 1, default_time(M).

main :-
    datenow('', D), isQuote(D, K1), print('datenow('''', D) gives a string of kind ', K1), nl,
    ( default_date(3) -> print('the empty date pattern is mm/dd/yyyy'), nl ; true ),
    datenow("", D3), isQuote(D3, K3), print('datenow("", D) gives a string of kind ', K3), nl,
    ( default_time(3) -> print('the empty time pattern is hh:mm:ss'), nl ; true ),
    datenow(yyyy, Y), ( atom(Y) -> print('an atom pattern gives an atom'), nl ; true ),
    datenow('"date: "hh:nn', D4), print(D4), nl,
    timenow('dd/mm/yyyy dddd', T4), print(T4), nl,
    ( datenow(1, _) -> true ; print('a number pattern fails'), nl ),
    ( datenow('', x) -> true ; print('a bound result fails'), nl ).
