% The output depot: while it is up, printed lines go into it instead of the program's
% output; dumpDepot2File with the same key writes them into a file (Result 1). A key
% that differs writes nothing (Result 0) and ends the capture all the same.
exists(File) :- ( system(fileExists(File)) -> print(File, ' exists') ; print(File, ' does not exist') ), nl.

main :-
    bringUpDepot('report'),
    print('first line'), nl,
    print('second line'), nl,
    dumpDepot2File('report', 'report.txt', R1),
    print('dumpDepot2File with the same key -> ', R1), nl,
    exists('report.txt'),
    bringUpDepot("secret"),
    print('kept back'), nl,
    dumpDepot2File("other", 'leak.txt', R2),
    print('dumpDepot2File with another key -> ', R2), nl,
    exists('leak.txt'),
    bringUpDepot('k'), print('discarded'), nl,
    bringUpDepot('k'), print('kept'), nl,
    dumpDepot2File('k', "second.txt", R3),
    print('a second bringUpDepot starts afresh -> ', R3), nl,
    bringUpDepot('k'), print(x), nl,
    dumpDepot2File('k', 'atom_result.txt', done),
    print('an atom Result that does not match still succeeds'), nl,
    exists('atom_result.txt'),
    bringUpDepot('k'),
    ( dumpDepot2File('k', 'bad.txt', 1) -> true ; print('a number Result fails') ), nl,
    print('and the capture has ended'), nl,
    ( bringUpDepot(k) -> true ; print('an atom key fails'), nl ).
