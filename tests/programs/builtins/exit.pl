% exit ends the program text like halt.
main :- print(main_runs), nl.
?- exit, print(after_exit), nl.
?- print(not_reached), nl.
