% A minimal Vek web program. The front end calls getFromQuolvin/2 with the request's
% entry identifier (a single-quoted text such as 'fr') and hands the list it gives to
% listOutput/2, whose printed text is the response body. Quoted texts match without
% regard to letter case, so 'FR' finds the same greeting.

greeting('en', 'Hello').
greeting('fr', 'Bonjour').
greeting('de', 'Guten Tag').

getFromQuolvin(Entry, [page(Entry, Text)]) :- greeting(Entry, Text), !.
getFromQuolvin(Entry, [page(Entry, 'Hello')]).

listOutput([page(Entry, Text)], 0) :-
    print('<html><body><p>', Text, ' (', Entry, ')</p></body></html>').
