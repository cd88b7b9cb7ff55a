% Runs that go on until a limit ends them, for the end-to-end test: for the entry 'grow'
% a list that grows until the memory runs out, for any other entry a loop that backtracks
% into repeat for ever.

getFromQuolvin('grow', _) :- grow([]).
getFromQuolvin(_, _) :- repeat, fail.

grow(List) :- grow([x|List]).

listOutput(L, 0) :- print(L).
