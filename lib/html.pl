% html.pl: texts made safe to print in an HTML page.
%
% Load it before the program that uses it:
%     vek lib/html.pl app.pl -g main
%     vekc -o app.VekRun lib/html.pl app.pl
%
% The file stands alone: it calls only built-ins and its own predicates. Its helpers
% begin with html_.
%
% A text is an atom, a string of either kind or a number (see strings.pl for how the
% built-ins take texts apart and put them together). Five characters are replaced by
% character references, so that a text cannot open a tag, end an attribute value
% written in either kind of quotes, or begin a reference of its own:
%     &  &amp;     <  &lt;     >  &gt;     "  &quot;     '  &#39;
% Any other character is kept as it is.

% html_escape(+Text, ?Escaped): Escaped is the single-quoted string of Text with the
% five characters replaced.
%   html_escape('Tom''s <b> & "Jerry"', E)    E = 'Tom&#39;s &lt;b&gt; &amp; &quot;Jerry&quot;'
%   html_escape(12, E)                        E = '12'
html_escape(T, E) :- html_codes(T, Cs), html_escape_codes(Cs, Es), html_text(Es, E0), html_same(E0, E).

% print_escaped(+Text): prints Text with the five characters replaced.
%   print_escaped('a < b')                    prints a &lt; b
print_escaped(T) :- html_escape(T, E), print(E).

% The references as codes, each ending with the rest of the escaped codes. All five
% characters have codes below 63, which most characters of a text are not.
html_escape_codes([], []) :- !.
html_escape_codes([C|Cs], Es) :- html_escape_code(C, Es, Rest), html_escape_codes(Cs, Rest).

html_escape_code(C, Es, Rest) :- ( C < 63 -> html_reference(C, Es, Rest) ; html_same(Es, [C|Rest]) ).

html_reference(C, Es, Rest) :-
    ( C == 38 -> html_same(Es, [38, 97, 109, 112, 59|Rest])
    ; ( C == 60 -> html_same(Es, [38, 108, 116, 59|Rest])
      ; ( C == 62 -> html_same(Es, [38, 103, 116, 59|Rest])
        ; ( C == 34 -> html_same(Es, [38, 113, 117, 111, 116, 59|Rest])
          ; ( C == 39 -> html_same(Es, [38, 35, 51, 57, 59|Rest]) ; html_same(Es, [C|Rest]) ) ) ) ) ).

% html_chars(+Text, -Chars): the one-character items of Text, as name/2 gives them.
html_chars(T, Cs) :-
    ( atom(T) -> atomic2SQ(T, S), name(S, Cs)
    ; ( isQuote(T, _) -> name(T, Cs) ; number(T), html_number_chars(T, Cs) ) ).

html_number_chars(N, Cs) :- converttoquote(N, 1, S), !, name(S, Cs).
html_number_chars(N, Cs) :- name(N, Cs).

html_codes(T, Codes) :- html_chars(T, Cs), html_char_codes(Cs, Codes).

html_char_codes([], []) :- !.
html_char_codes([C|Cs], [N|Ns]) :- ordchr(C, N), html_char_codes(Cs, Ns).

% html_text(+Codes, -String): the single-quoted string of Codes. A text that name/2
% would make an atom (a name such as fooBar) is made through datenow/2, which copies
% the text of a pattern in double quotes as it is.
html_text(Codes, S) :- html_code_chars(Codes, Chs), name(T, Chs),
    ( isQuote(T, _) -> html_same(S, T)
    ; ( number(T) -> converttoquote(T, 1, S) ; html_quoted(Chs, P), datenow(P, S) ) ).

html_code_chars([], []) :- !.
html_code_chars([N|Ns], [C|Cs]) :- escapeChr(N, C), html_code_chars(Ns, Cs).

html_quoted(Chs, P) :- html_append(['"'|Chs], ['"'], P0), name(P, P0).

html_append([], L, L) :- !.
html_append([H|T], L, [H|R]) :- html_append(T, L, R).

html_same(X, X).
