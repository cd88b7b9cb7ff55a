% How terms are written: lists with a variable tail, strings with their own quote
% inside, a cyclic term; a directive prints nothing.
:- print(hidden_by_the_directive).
main :-
    L = [a, b|T], print(L), nl,
    T = [c], print(L), nl,
    print("say ""hi"""), nl,
    print('it''s'), nl,
    print(f('it''s', "q")), nl,
    X = f(X), print(X), nl.
