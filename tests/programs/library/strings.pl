% load: strings.pl
% The text predicates of lib/strings.pl. Texts come in as atoms, strings of either
% kind or numbers and go out as single-quoted strings, shown here with their kind
% (sq): print/1 writes a string inside a list with its quotes, alone without them.

% An atom spelled fooBar is known before the texts below are made: a result that reads
% as a name must still keep its own letter case (foobar), not take the atom's.
known(fooBar).

% case(Label, Template, Goal): Goal's solutions, each shown as Template.
case('string_length(''hello world'', N)', N, string_length('hello world', N)).
case('string_length('''', N)', N, string_length('', N)).
case('string_length(abc, N)', N, string_length(abc, N)).
case('string_length("it''s", N)', N, string_length("it's", N)).
case('string_length(2.50, N)', N, string_length(2.50, N)).
case('string_length(X, N) with X is 0 - 12', N, length_of_computed(N)).
case('string_length(X, N) with X is -12', N, length_of_signed(N)).
case('number_string(X, S) with X is -12', S, text_of_signed(S)).
case('string_length(f(x), N)', N, string_length(f(x), N)).
case('string_length([], N)', N, string_length([], N)).
case('atom_length(abc, N)', N, atom_length(abc, N)).
case('sTRING_lENGTH(ab, N)', N, sTRING_lENGTH(ab, N)).
case('string_concat(abc, ''De'', S)', S, string_concat(abc, 'De', S)).
case('string_concat(1, "2", S)', S, string_concat(1, "2", S)).
case('string_concat('''', '''', S)', S, string_concat('', '', S)).
case('string_concat(foo, bar, S)', S, string_concat(foo, bar, S)).
case('string_concat(ab, c, abc)', yes, string_concat(ab, c, abc)).
case('string_concat(ab, c, S), S == abc', yes, concat_is_atom).
case('string_concat(ab, c, S), S == ''abc''', yes, concat_is_string).
case('string_concat(A, B, ab)', A+B, string_concat(A, B, ab)).
case('string_concat(A, "c", abc)', A, string_concat(A, "c", abc)).
case('string_concat(a, B, abc)', B, string_concat(a, B, abc)).
case('string_concat(x, B, abc)', B, string_concat(x, B, abc)).
case('string_concat(A, B, S)', S, string_concat(_, _, S)).
case('atomic_list_concat([a, ''B'', 1, "c"], T)', T, atomic_list_concat([a, 'B', 1, "c"], T)).
case('atomic_list_concat([a, b, c], '', '', T)', T, atomic_list_concat([a, b, c], ', ', T)).
case('atomic_list_concat([], ''-'', T)', T, atomic_list_concat([], '-', T)).
case('atomic_list_concat([a], ''-'', T)', T, atomic_list_concat([a], '-', T)).
case('atomic_list_concat([a, b], ''-'', ''a-b'')', yes, atomic_list_concat([a, b], '-', 'a-b')).
case('atomic_list_concat(L, '','', ''x,,y'')', L, atomic_list_concat(L, ',', 'x,,y')).
case('atomic_list_concat(L, '', '', ''a, b, c'')', L, atomic_list_concat(L, ', ', 'a, b, c')).
case('atomic_list_concat(L, '','', '''')', L, atomic_list_concat(L, ',', '')).
case('atomic_list_concat(L, '''', ab)', L, atomic_list_concat(L, '', ab)).
% The parts come back as strings, and the string 'b' does not unify with the atom b.
case('atomic_list_concat([A, b], '','', ''a,b'')', A, atomic_list_concat([A, b], ',', 'a,b')).
case('atomic_list_concat(L, '','', T)', L, atomic_list_concat(L, ',', _)).
case('split_string(''a, b,,c'', '','', '' '', L)', L, split_string('a, b,,c', ',', ' ', L)).
case('split_string(''  hi  '', '''', '' '', L)', L, split_string('  hi  ', '', ' ', L)).
case('split_string(''/home//x'', ''/'', '''', L)', L, split_string('/home//x', '/', '', L)).
case('split_string(''a;b,c'', '';,'', '''', L)', L, split_string('a;b,c', ';,', '', L)).
case('split_string('''', '','', '''', L)', L, split_string('', ',', '', L)).
case('split_string(''..x..'', '''', ''.'', L)', L, split_string('..x..', '', '.', L)).
case('split_string(''x'', '''', ''x'', L)', L, split_string('x', '', 'x', L)).
case('string_upper(''Hello, world 42'', U)', U, string_upper('Hello, world 42', U)).
case('string_lower(''Hello, World'', L)', L, string_lower('Hello, World', L)).
case('string_lower(''FOOBAR'', L)', L, string_lower('FOOBAR', L)).
case('string_upper(abc, ''ABC'')', yes, string_upper(abc, 'ABC')).
case('string_codes(ab, C)', C, string_codes(ab, C)).
case('string_codes(S, [72, 105])', S, string_codes(S, [72, 105])).
case('string_codes(S, [])', S, string_codes(S, [])).
case('string_codes(S, [0])', S, string_codes(S, [0])).
case('string_codes(S, [256])', S, string_codes(S, [256])).
case('string_codes(S, [a])', S, string_codes(S, [a])).
case('atom_string(abc, S)', S, atom_string(abc, S)).
case('atom_string(A, "xy_1")', A, atom_string(A, "xy_1")).
case('atom_string(A, ''Xy'')', A, atom_string(A, 'Xy')).
case('atom_string(A, ''12'')', A, atom_string(A, '12')).
case('atom_string(A, ''a b'')', A, atom_string(A, 'a b')).
case('atom_string(A, ''foobar''), A == fooBar', yes, atom_is_known).
case('number_string(2.50, S)', S, number_string(2.50, S)).
case('number_string(7, ''7.0'')', yes, number_string(7, '7.0')).
case('number_string(7, ''8'')', yes, number_string(7, '8')).
case('number_string(N, 12)', N, number_string(N, 12)).
case('number_string(a, S)', S, number_string(a, S)).
case('atom_number(''42'', N)', N, atom_number('42', N)).
case('atom_number(T, 5)', T, atom_number(T, 5)).
case('atom_number(abc, N)', N, atom_number(abc, N)).

% number_string(N, Text) for a table of texts: the number, or no when Text is not one.
number_text('12').
number_text('-12.5').
number_text('+7').
number_text('007').
number_text('1e3').
number_text('1.5E-3').
number_text("3").
number_text('').
number_text('12 apples').
number_text(' 12').
number_text('12 ').
number_text('1.').
number_text('.5').
number_text('1e').
number_text('1e+').
number_text('0x1A').
number_text('1,5').
number_text('--1').
number_text('-').
number_text('1E400').
number_text(abc).

numbers :- ( number_text(T), print('number_string(N, '), quoted(T), print(') ->'),
             ( number_string(N, T) -> print(' ', N) ; print(' no') ), nl, fail ; true ).

quoted(T) :- ( isQuote(T, dq) -> print(T) ; ( atom(T) -> print(T) ; print('''', T, '''') ) ).

length_of_computed(N) :- X is 0 - 12, string_length(X, N).

% X is -12 holds the sign and the number apart, as the expression - 12.
length_of_signed(N) :- X is -12, string_length(X, N).

text_of_signed(S) :- X is -12, number_string(X, S).

concat_is_atom :- string_concat(ab, c, S), S == abc.

concat_is_string :- string_concat(ab, c, S), S == 'abc'.

atom_is_known :- atom_string(A, 'foobar'), A == fooBar.

% A string result is shown with its kind.
shown(T) :- ( isQuote(T, K) -> print(T, ' (', K, ')') ; print(T) ).

% Each goal runs first in a branch of ; (through call/1): a cut in an exported library
% predicate of one clause would cut the ; too, and the line would lose its end.
show(Label, T, G) :- print(Label, ' ->'), ( no_solution(G) -> print(' no') ; ( call(G), print(' '), shown(T), fail ; true ) ), nl.

no_solution(G) :- not(call(G)).

% A text of 300 characters: its length, the parts it splits into, and back.
words(0, []) :- !.
words(N, [word|T]) :- N1 is N - 1, words(N1, T).

long :- words(60, W), atomic_list_concat(W, ' ', T), string_length(T, N), split_string(T, ' ', '', Parts),
    atomic_list_concat(Parts, '-', J), string_length(J, NJ), string_upper(J, U), string_concat(Head, 'WORD-WORD', U),
    string_length(Head, NH),
    print('60 words: ', N, ' characters, ', NJ, ' joined with -, ', NH, ' before the last two in upper case'), nl.

main :- ( case(L, T, G), show(L, T, G), fail ; true ), numbers, long.
