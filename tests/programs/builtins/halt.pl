% halt ends the program text: the query that calls it goes on to its end, but no later
% sentence is read. A new program text (the goal main) runs again.
main :- print(main_runs), nl.
?- print(before_halt), nl.
?- halt, print(after_halt_in_the_same_query), nl.
?- print(not_reached), nl.
main :- print(never_added).
