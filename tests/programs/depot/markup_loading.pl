% loadXML2Prolog: a missing file gives Result 0 and an empty name; a real file is
% converted into facts and compiled (Result 1, the name of the generated predicate
% in a double-quoted string), and the rest of the program text in which the call
% stands is not read: the query goes on to its end, the next sentence is not run.
main :-
    loadXML2Prolog('missing.xml', Name, Result),
    print('missing.xml -> ', Result, ' ', Name), nl,
    ( loadXML2Prolog(order, _, _) -> true ; print('a file name that is not a string fails'), nl ),
    ( loadXML2Prolog('order.xml', x, _) -> true ; print('a bound name fails'), nl ),
    % Markup that holds Prolog text of its own is loaded as data: nothing of it runs.
    loadXML2Prolog('hostile.xml', _, Hostile),
    print('hostile.xml -> ', Hostile), nl.

load :-
    loadXML2Prolog('order.xml', Name, Result), isQuote(Name, K),
    print('order.xml -> ', Result, ', the name is a string of kind ', K), nl.

?- print('before loading'), nl.
?- load, print('the query goes on to its end'), nl.
?- print('this sentence is not run'), nl.
