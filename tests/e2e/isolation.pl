% What one request could leave behind for the next one that the same FastCGI worker
% serves, for the end-to-end test. The entry 'mark' asserts a clause, adds the operator
% likes, changes the working directory to the parent directory and leaves lines in an
% open depot; the entry 'look' changes nothing. Both print what the run sees:
%   depot: 1 when a depot 'isolation' was open before the page was printed, else 0
%   clauses: the clauses of leftover/1
%   likes: the principal operator of the sequence tom likes jerry (likes when likes is
%          an operator, else the flat sequence '..')
%   directory: the working directory

getFromQuolvin('mark', [mark|Seen]) :-
    assertz(leftover(mark)),
    op(700, xfx, likes),
    system(changeDir('..')),
    seen(Seen).
getFromQuolvin('look', [look|Seen]) :- seen(Seen).

seen([clauses(Clauses), likes(Operator), directory(Dir)]) :-
    factstolist(leftover/1, Clauses),
    T = f(tom likes jerry), arg(1, T, Sequence), functor(Sequence, Operator, _), !,
    system(getDir(Dir)).

% The depot is ended first: a depot left open would take the page's lines.
listOutput([Entry, clauses(Clauses), likes(Operator), directory(Dir)], 0) :-
    dumpDepot2File('isolation', '/dev/null', Open),
    print('depot: ', Open), nl,
    print('clauses: ', Clauses), nl,
    print('likes: ', Operator), nl,
    print('directory: ', Dir), nl,
    leave(Entry).

leave(mark) :- !, bringUpDepot('isolation'), print('a line left in the depot'), nl.
leave(_).
