% load: lists.pl strings.pl html.pl
% The three library files loaded together, as a served program would use them: the
% items sorted by price, their names escaped in an HTML list, a total and a count of
% the distinct categories.

item('Pen & ink set', pens, 45).
item('Poems <selected>', books, 12.4).
item('Tom''s cookbook', books, 18.75).
item('Marker "Bold"', pens, 3.75).

main :- findall(P-N, item(N, _, P), Pairs), keysort(Pairs, Sorted), pairs_keys_values(Sorted, Prices, Names),
    findall(C, item(_, C, _), Cs), sort(Cs, Categories), length(Categories, NC), sum_list(Prices, Total),
    print('<ul>'), nl, lines(Names, Prices), print('</ul>'), nl,
    number_string(Total, TotalText), string_concat('Total: ', TotalText, Line), print_escaped(Line), nl,
    atomic_list_concat(Categories, ', ', Joined), print(NC, ' categories: ', Joined), nl.

lines([], []).
lines([N|Ns], [P|Ps]) :- print('<li>'), print_escaped(N), print(' ', P, '</li>'), nl, lines(Ns, Ps).
