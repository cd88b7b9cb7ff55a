% strings.pl: lengths, joining and splitting, letter case and numbers of texts.
%
% Load it before the program that uses it:
%     vek lib/strings.pl app.pl -g main
%     vekc -o app.VekRun lib/strings.pl app.pl
%
% The file stands alone: it calls only built-ins and its own predicates. Its helpers
% begin with strings_.
%
% Texts. A text is an atom (abc), a single-quoted string ('Abc d'), a double-quoted
% string ("Abc d") or a number (12, 2.50). Every predicate here takes any of them and
% gives its results as single-quoted strings, which print/1 writes without quotes.
% An atom can only be made of a text that reads as a name (a lower-case letter, then
% letters, digits and _); atom_string/2 makes one where it can. So
%     string_concat(ab, c, S)      S = 'abc', a string: S == abc fails, S == 'abc' holds
% The characters are the bytes 1 to 255; letter case is changed for A to Z only.
%
% How the built-ins take texts apart and put them together:
% - name(T, L) takes a text apart into a list of one-character items: for a string,
%   lower-case letters and # $ & : ? @ ^ ~ become atoms, digits numbers, and any other
%   character a one-character string; for an atom it fails on blanks and most symbols,
%   so an atom is first made a string with atomic2SQ/2.
% - name(T, L) with T unbound joins such items into a text that is an atom when it
%   reads as a name, a number when it reads as one (keeping the digits as written,
%   007), and a string otherwise; from 33 items on, always a string. Atoms are the same
%   whatever their letter case, so the atom path could give back another spelling
%   (fooBar for the items f, o, o, b, a, r once fooBar is known): a text that would
%   become an atom is made into a string through datenow/2, whose pattern copies text in
%   double quotes as it is ("Fa" gives the string Fa).
% - ordchr(C, N) gives the code of a one-character item; escapeChr(N, C) makes the
%   one-character string of a code from 1 to 255.
% - converttoquote(N, 1, S) and atomic2SQ(T, S) make a string of a number's or an
%   atom's text.
% Inside the library a text is a list of character codes, so that two texts compare
% exactly: as items, the letter a is the atom a when name/2 takes a string apart and the
% string 'a' when escapeChr/2 makes it, and the two do not unify.

% ---------------------------------------------------------------------------------
% Length

% string_length(+Text, ?N): Text has N characters.
%   string_length('hello world', N)     N = 11
%   string_length(2.50, N)              N = 4
string_length(T, N) :- strings_chars(T, Cs), strings_count(Cs, 0, N).

% atom_length(+Text, ?N): as string_length/2 (any text, not only atoms).
%   atom_length(abc, N)                 N = 3
atom_length(T, N) :- string_length(T, N).

strings_count([], N, N) :- !.
strings_count([_|T], N0, N) :- N1 is N0 + 1, strings_count(T, N1, N).

% ---------------------------------------------------------------------------------
% Joining and splitting

% string_concat(?A, ?B, ?S): S is the text of A followed by the text of B. With A and
% B bound S is made; with S bound, A and B may be unbound and are then every split of S
% on backtracking.
%   string_concat(abc, 'De', S)         S = 'abcDe'
%   string_concat(A, B, ab)             A = '', B = 'ab' ; A = 'a', B = 'b' ; A = 'ab', B = ''
string_concat(A, B, S) :-
    ( (novar(A), novar(B)) -> strings_codes(A, CA), strings_codes(B, CB), strings_append(CA, CB, CS),
      strings_result(CS, S)
    ; novar(S), strings_codes(S, CS), strings_bound_codes(A, CA), strings_bound_codes(B, CB),
      strings_split_at(CA, CB, CS), strings_result(CA, A), strings_result(CB, B) ).

% The codes of a bound text; an unbound one is left for strings_split_at/3 to find.
strings_bound_codes(T, Cs) :- ( novar(T) -> strings_codes(T, Cs) ; true ).

% strings_split_at(?A, ?B, +S): S is A followed by B, every split on backtracking.
strings_split_at([], B, B).
strings_split_at([H|T], B, [H|S]) :- strings_split_at(T, B, S).

% atomic_list_concat(+Parts, ?Text): Text is the texts of Parts one after another.
%   atomic_list_concat([a, 'B', 1], T)  T = 'aB1'
atomic_list_concat(L, T) :- atomic_list_concat(L, '', T).

% atomic_list_concat(?Parts, +Separator, ?Text): joins the texts of Parts with
% Separator between them; when Parts is not a list of texts and Text is given, splits
% Text at every occurrence of Separator (which must not be empty) instead.
%   atomic_list_concat([a, b, c], ', ', T)      T = 'a, b, c'
%   atomic_list_concat(L, ',', 'x,,y')          L = ['x', '', 'y']
atomic_list_concat(L, Sep, T) :-
    ( strings_texts(L) -> strings_codes(Sep, SC), strings_join(L, SC, CS), strings_result(CS, T)
    ; novar(T), strings_codes(Sep, SC), strings_nonempty(SC), strings_codes(T, CS),
      strings_cut(CS, SC, Pieces), strings_results(Pieces, L0), strings_same(L0, L) ).

% strings_texts(+L): L is a list of bound texts.
strings_texts(L) :- novar(L), strings_all_texts(L).

strings_all_texts([]) :- !.
strings_all_texts([H|T]) :- novar(H), strings_is_text(H), novar(T), strings_all_texts(T).

strings_is_text(T) :- ( atom(T) -> true ; ( isQuote(T, _) -> true ; number(T) ) ).

strings_nonempty([_|_]).

strings_join([], _, []) :- !.
strings_join([P|Ps], Sep, Cs) :- strings_codes(P, PC), strings_join_rest(Ps, Sep, PC, Cs).

strings_join_rest([], _, PC, PC) :- !.
strings_join_rest([P|Ps], Sep, PC, Cs) :- strings_append(PC, Sep, C1), strings_append(C1, Rest, Cs),
    strings_join([P|Ps], Sep, Rest).

% strings_cut(+Codes, +Sep, -Pieces): Codes cut at every occurrence of Sep.
strings_cut(Cs, Sep, Pieces) :- strings_cut(Cs, Sep, [], Pieces).

strings_cut([], _, Acc, [Piece]) :- !, strings_reverse(Acc, [], Piece).
strings_cut(Cs, Sep, Acc, [Piece|Pieces]) :- strings_prefix(Sep, Cs, Rest), !, strings_reverse(Acc, [], Piece),
    strings_cut(Rest, Sep, [], Pieces).
strings_cut([C|Cs], Sep, Acc, Pieces) :- strings_cut(Cs, Sep, [C|Acc], Pieces).

% strings_prefix(+P, +L, -Rest): L begins with P.
strings_prefix([], L, L) :- !.
strings_prefix([C|P], [C|L], Rest) :- strings_prefix(P, L, Rest).

% split_string(+Text, +SepChars, +Pad, ?Parts): Text cut at every character of
% SepChars; from both ends of each part the characters of Pad are taken off. With
% SepChars empty, Parts holds Text alone, padding taken off.
%   split_string('a, b,,c', ',', ' ', L)      L = ['a', 'b', '', 'c']
%   split_string('  hi  ', '', ' ', L)        L = ['hi']
%   split_string('/home//x', '/', '', L)      L = ['', 'home', '', 'x']
split_string(T, Seps, Pad, Parts) :- strings_codes(T, CS), strings_codes(Seps, SC), strings_codes(Pad, PC),
    strings_fields(CS, SC, [], Fields), strings_strip_all(Fields, PC, Stripped), strings_results(Stripped, L0),
    strings_same(L0, Parts).

strings_fields([], _, Acc, [F]) :- !, strings_reverse(Acc, [], F).
strings_fields([C|Cs], Seps, Acc, Fields) :-
    ( strings_memberchk(C, Seps) -> strings_reverse(Acc, [], F), strings_same(Fields, [F|Fs]),
      strings_fields(Cs, Seps, [], Fs)
    ; strings_fields(Cs, Seps, [C|Acc], Fields) ).

strings_strip_all([], _, []) :- !.
strings_strip_all([F|Fs], Pad, [S|Ss]) :- strings_strip(F, Pad, S), strings_strip_all(Fs, Pad, Ss).

% strings_strip(+Codes, +Pad, -Stripped): the codes of Pad taken off both ends.
strings_strip(Cs, Pad, S) :- strings_drop(Cs, Pad, C1), strings_reverse(C1, [], R1), strings_drop(R1, Pad, R2),
    strings_reverse(R2, [], S).

strings_drop([], _, []) :- !.
strings_drop([C|Cs], Pad, S) :- ( strings_memberchk(C, Pad) -> strings_drop(Cs, Pad, S) ; strings_same(S, [C|Cs]) ).

strings_memberchk(X, [Y|Ys]) :- ( X == Y -> true ; strings_memberchk(X, Ys) ).

% ---------------------------------------------------------------------------------
% Letter case

% string_upper(+Text, ?Upper): Text with a to z made A to Z.
%   string_upper('Hello, world', U)     U = 'HELLO, WORLD'
string_upper(T, U) :- strings_codes(T, Cs), strings_upper(Cs, Us), strings_result(Us, U).

% string_lower(+Text, ?Lower): Text with A to Z made a to z.
%   string_lower('Hello, World', L)     L = 'hello, world'
string_lower(T, L) :- strings_codes(T, Cs), strings_lower(Cs, Ls), strings_result(Ls, L).

strings_upper([], []) :- !.
strings_upper([C|Cs], [U|Us]) :- ( C >= 97 -> ( C =< 122 -> U is C - 32 ; strings_same(U, C) ) ; strings_same(U, C) ),
    strings_upper(Cs, Us).

strings_lower([], []) :- !.
strings_lower([C|Cs], [L|Ls]) :- ( C >= 65 -> ( C =< 90 -> L is C + 32 ; strings_same(L, C) ) ; strings_same(L, C) ),
    strings_lower(Cs, Ls).

% ---------------------------------------------------------------------------------
% Conversions

% string_codes(?Text, ?Codes): Codes are the character codes of Text; with Text
% unbound, Text is the string of Codes (each a whole number from 1 to 255).
%   string_codes(ab, C)                 C = [97, 98]
%   string_codes(S, [72, 105])          S = 'Hi'
string_codes(T, Cs) :- ( novar(T) -> strings_codes(T, C0), strings_same(C0, Cs) ; strings_result(Cs, T) ).

% atom_string(?Atom, ?String): String is the text of Atom (any text); with Atom
% unbound, Atom is the atom of String's text, which must read as a name.
%   atom_string(abc, S)                 S = 'abc'
%   atom_string(A, "xy_1")              A = xy_1
%   atom_string(A, 'Xy')                fails: Xy does not read as an atom
atom_string(A, S) :-
    ( novar(A) -> strings_codes(A, Cs), strings_result(Cs, S)
    ; strings_codes(S, Cs), strings_code_chars(Cs, Chs), name(A0, Chs), atom(A0), strings_same(A0, A) ).

% number_string(?Number, ?Text): Text is the text of Number; with Text given, Number is
% the number that Text is written as, and the call fails when Text is not a number: an
% optional sign, digits, optionally a point and digits, optionally e or E, a sign and
% digits; no blanks, at most 32 characters.
%   number_string(N, '-12.5')           N = -12.5
%   number_string(N, '1e3')             N = 1000
%   number_string(N, '12 apples')       fails
%   number_string(2.50, S)              S = '2.50'
number_string(N, T) :-
    ( novar(T) -> strings_number(T, N0), strings_same_number(N0, N)
    ; number(N), strings_codes(N, Cs), strings_result(Cs, T) ).

% atom_number(?Text, ?Number): as number_string/2 with the arguments the other way.
%   atom_number('42', N)                N = 42
atom_number(T, N) :- number_string(N, T).

strings_same_number(N0, N) :- ( var(N) -> strings_same(N0, N) ; N == N0 ).

% strings_number(+Text, -N): the number written as Text.
strings_number(T, N) :- strings_codes(T, Cs), strings_number_syntax(Cs), strings_code_chars(Cs, Chs),
    name(V, Chs), number(V), N is V + 0, N > -1.0e308, N < 1.0e308.

strings_number_syntax(Cs) :- strings_sign(Cs, C1), strings_digits(C1, C2), strings_fraction(C2, C3),
    strings_exponent(C3, []).

strings_sign([C|Cs], Rest) :- ( C == 43 -> strings_same(Rest, Cs) ; ( C == 45 -> strings_same(Rest, Cs) ; strings_same(Rest, [C|Cs]) ) ).

% One or more digits.
strings_digits([C|Cs], Rest) :- strings_digit(C), strings_more_digits(Cs, Rest).

strings_more_digits([], []) :- !.
strings_more_digits([C|Cs], Rest) :- ( strings_digit(C) -> strings_more_digits(Cs, Rest) ; strings_same(Rest, [C|Cs]) ).

strings_digit(C) :- C >= 48, C =< 57.

strings_fraction([], []) :- !.
strings_fraction([C|Cs], Rest) :- ( C == 46 -> strings_digits(Cs, Rest) ; strings_same(Rest, [C|Cs]) ).

strings_exponent([], []) :- !.
strings_exponent([C|Cs], Rest) :- strings_exponent_mark(C), strings_sign(Cs, C1), strings_digits(C1, Rest).

strings_exponent_mark(C) :- ( C == 101 -> true ; C == 69 ).

% ---------------------------------------------------------------------------------
% Texts and codes

% strings_chars(+Text, -Chars): the one-character items of Text, as name/2 gives them.
strings_chars(T, Cs) :-
    ( atom(T) -> atomic2SQ(T, S), name(S, Cs)
    ; ( isQuote(T, _) -> name(T, Cs) ; number(T), strings_number_chars(T, Cs) ) ).

% A number's text as it prints; a signed number (- 3, made by is) as name/2 gives it.
strings_number_chars(N, Cs) :- converttoquote(N, 1, S), !, name(S, Cs).
strings_number_chars(N, Cs) :- name(N, Cs).

% strings_codes(+Text, -Codes): the character codes of Text.
strings_codes(T, Codes) :- strings_chars(T, Cs), strings_char_codes(Cs, Codes).

strings_char_codes([], []) :- !.
strings_char_codes([C|Cs], [N|Ns]) :- ordchr(C, N), strings_char_codes(Cs, Ns).

strings_code_chars([], []) :- !.
strings_code_chars([N|Ns], [C|Cs]) :- integer(N), escapeChr(N, C), strings_code_chars(Ns, Cs).

% strings_result(+Codes, ?Text): Text, unbound, becomes the string of Codes; a bound
% Text must have these codes.
strings_result(Codes, T) :- ( var(T) -> strings_text(Codes, T) ; strings_codes(T, C0), strings_same(C0, Codes) ).

strings_results([], []) :- !.
strings_results([Cs|Css], [T|Ts]) :- strings_text(Cs, T), strings_results(Css, Ts).

% strings_text(+Codes, -String): the single-quoted string of Codes.
strings_text(Codes, S) :- strings_code_chars(Codes, Chs), name(T, Chs), strings_made(T, Chs, S).

strings_made(T, Chs, S) :-
    ( isQuote(T, _) -> strings_same(S, T)
    ; ( number(T) -> converttoquote(T, 1, S) ; strings_exact(Chs, S) ) ).

% A text that reads as a name, as a string of exactly its letters: datenow/2 copies the
% text of a pattern in double quotes ('"fooBar"' gives fooBar). Such a text has at most
% 32 characters, and so has the result.
strings_exact(Chs, S) :- strings_append(['"'|Chs], ['"'], P0), name(P, P0), datenow(P, S).

strings_append([], L, L) :- !.
strings_append([H|T], L, [H|R]) :- strings_append(T, L, R).

strings_reverse([], R, R) :- !.
strings_reverse([H|T], A, R) :- strings_reverse(T, [H|A], R).

strings_same(X, X).
