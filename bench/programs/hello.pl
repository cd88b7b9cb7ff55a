% Start-up: a process that prints one line and exits.

bench :- print(hello), nl.
