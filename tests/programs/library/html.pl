% load: html.pl
% html_escape/2 and print_escaped/1 of lib/html.pl: & < > " ' become character
% references, everything else stays; any text goes in (atom, either kind of string,
% number), a single-quoted string comes out.

% The atom fooBar is known first; the text 'foobar' must come out in its own letter
% case, while the atom foobar is that same atom and comes out as fooBar.
known(fooBar).

text('plain words').
text('Tom''s <b>bold</b> & "Jerry"').
text("a ""quoted"" <tag>").
text('&amp; stays escaped once more').
text('<<>>').
text('').
text(fooBar).
text(foobar).
text('foobar').
text(12.50).
text('x < 1 and y > 2, for the whole line of text that runs past thirty-two characters').

cases :- ( text(T), html_escape(T, E), isQuote(E, K), print('html_escape -> ', E, ' (', K, ')'), nl, fail ; true ).

printed :- ( text(T), print('print_escaped -> '), print_escaped(T), nl, fail ; true ).

main :- cases, printed,
    ( html_escape(f(x), _) -> print('f(x) escaped') ; print('html_escape(f(x), E) fails: not a text') ), nl,
    ( html_escape('a<b', 'a&lt;b') -> print('html_escape(''a<b'', ''a&lt;b'') holds') ; print('no') ), nl,
    ( hTmL_eScApE(x, _) -> print('hTmL_eScApE(x, E) is html_escape/2') ; print('no') ), nl.
