% The query compiler image (Cap/Query2Prolog.Cap). The front end writes the words and
% signs of a request's query as facts F([Item, ...]) and asks compileHQL(Name, [F]).
% compileHQL/2 parses the items as a filter and prints the Prolog text of a predicate
% F(Records, Kept) that keeps the records matching the filter; Name is bound to F, the
% name of that predicate, and the front end calls it between getFromQuolvin/2 and
% listOutput/2.
%
% The filter language:
%   filter     := conjunction { or conjunction }
%   conjunction:= operand { and operand }          (and binds tighter than or)
%   operand    := ( filter ) | field operator value
%   operator   := =  ==  <>  !=  \=  <  >  =<  <=  >=
%   value      := number | - number | + number | word | 'text' | "text"
% and, or: any letter case. A field is a word or a quoted text. Words and texts compare
% ignoring letter case, two numbers by value. = and <> compare a number with a text as
% texts; the orders (< > =< >=) keep only numbers for a number and only texts for a
% text. The application names a record's fields through recordField(Record, Field,
% Value); a record without the field does not match. A sign written alone in single
% quotes reaches this image as the sign itself; such a value needs double quotes.
%
% Every field and value is printed as a quoted text whose quotes are doubled, or as a
% number, so no query can add Prolog text of its own. A query that does not parse gives
% a predicate that keeps no record and prints one line, <p class="query-error">Query
% error: ...</p>, in which the query's words are written with HTML character references.

% At most this many items, and this many open parentheses at a time.
maxItems(400).
maxDepth(20).

compileHQL(F, [F|More]) :-
    queryItems([F|More], Items),
    compiled(Items, Result),
    emit(F, Result), !.

% The length is checked before the items are walked one by one.
compiled(Items, error(['the query is too long.'])) :- maxItems(Max), longer(Items, Max), !.
compiled(Items, Result) :- tokens(Items, Tokens), parseQuery(Tokens, Result).

% ---- Items ----

queryItems([], []).
queryItems([Name|More], Items) :- factstolist(Name/1, Facts), factItems(Facts, Mine),
    queryItems(More, Others), append(Mine, Others, Items).

factItems([], []).
factItems([Fact|T], Items) :- arg(1, Fact, Mine), factItems(T, Others), append(Mine, Others, Items).

append([], L, L).
append([H|T], L, [H|R]) :- append(T, L, R).

% tokens(Items, Tokens): num(N), word(Atom), text(SingleQuoted) or sign(Code).
tokens([], []).
tokens([I|Is], [T|Ts]) :- token(I, T), !, tokens(Is, Ts).

token(I, num(I)) :- number(I), !.
token(I, word(I)) :- atom(I), lowerWord(I), !.
token(I, sign(C)) :- atom(I), name(I, [Ch]), ordchr(Ch, C), !.
token(I, text(S)) :- atom(I), !, atomic2SQ(I, S).
token(I, text(S)) :- isQuote(I, dq), !, sQuoteXdQuote(S, I).
token(I, sign(C)) :- ordchr(I, C), signCode(C), !.
token(I, text(I)).

lowerWord(A) :- name(A, [C|_]), ordchr(C, N), N >= 97, N =< 122.

% The signs that the query converter writes as items of their own.
signCode(33).
signCode(C) :- C >= 35, C =< 38.
signCode(C) :- C >= 40, C =< 47.
signCode(C) :- C >= 59, C =< 63.
signCode(C) :- C >= 91, C =< 94.
signCode(C) :- C >= 123, C =< 126.

% ---- Parser ----
% Each rule gives ok(Tree) or error(Message); Message is a list of texts and tok(Token)
% for a token of the query. Trees: or(A, B), and(A, B), cmp(Field, Op, Value).

parseQuery([], error(['the query is empty.'])) :- !.
parseQuery(Tokens, Result) :- filter(Tokens, 0, Rest, R), wholeQuery(R, Rest, Result).

wholeQuery(error(M), _, error(M)) :- !.
wholeQuery(ok(Tree), [], ok(Tree)) :- !.
wholeQuery(ok(_), [sign(41)|_], error(['there is a ', tok(sign(41)), ' that closes nothing.'])) :- !.
wholeQuery(ok(_), [T|_], error([tok(word(and)), ' or ', tok(word(or)), ' is missing before ', tok(T), '.'])).

longer([_|T], 0) :- !.
longer([_|T], N) :- M is N - 1, longer(T, M).

filter(Ts, D, Rest, R) :- conjunction(Ts, D, R1, A), orTail(A, R1, D, Rest, R).

orTail(error(M), Ts, _, Ts, error(M)) :- !.
orTail(ok(Left), [K|Ts], D, Rest, R) :- keyword(K, 'or'), !,
    conjunction(Ts, D, R1, A), joined(or, Left, A, A2), orTail(A2, R1, D, Rest, R).
orTail(ok(T), Ts, _, Ts, ok(T)).

conjunction(Ts, D, Rest, R) :- operand(Ts, D, R1, A), andTail(A, R1, D, Rest, R).

andTail(error(M), Ts, _, Ts, error(M)) :- !.
andTail(ok(Left), [K|Ts], D, Rest, R) :- keyword(K, 'and'), !,
    operand(Ts, D, R1, A), joined(and, Left, A, A2), andTail(A2, R1, D, Rest, R).
andTail(ok(T), Ts, _, Ts, ok(T)).

joined(_, _, error(M), error(M)) :- !.
joined(and, Left, ok(Right), ok(and(Left, Right))).
joined(or, Left, ok(Right), ok(or(Left, Right))).

keyword(word(W), K) :- compareStr(no, W, K, 0).
keyword(text(S), K) :- compareStr(no, S, K, 0).

operand([sign(40)|Ts], D, Rest, R) :- !, D1 is D + 1, nested(Ts, D1, Rest, R).
operand([T|Ts], _, Rest, R) :- fieldToken(T, Field), !, comparison(Field, Ts, Rest, R).
operand([], _, [], error(['the query ends where a comparison is expected.'])) :- !.
operand([T|Ts], _, Ts, error(['a field name is expected where ', tok(T), ' stands.'])).

fieldToken(word(W), S) :- atomic2SQ(W, S).
fieldToken(text(S), S).

nested(Ts, D, Ts, error(['the parentheses are nested too deeply.'])) :- maxDepth(Max), D > Max, !.
nested(Ts, D, Rest, R) :- filter(Ts, D, R1, E), closing(E, R1, Rest, R).

closing(error(M), Ts, Ts, error(M)) :- !.
closing(ok(T), [sign(41)|Ts], Ts, ok(T)) :- !.
closing(ok(_), [], [], error(['a closing parenthesis is missing at the end of the query.'])) :- !.
closing(ok(_), [T|Ts], Ts, error([tok(word(and)), ', ', tok(word(or)), ' or ', tok(sign(41)),
    ' is missing before ', tok(T), '.'])).

comparison(Field, Ts, Rest, R) :- operator(Ts, Op, R1), !, value(Field, Op, R1, Rest, R).
comparison(Field, [], [], error(['the query ends after the field ', tok(text(Field)),
    '; a comparison such as = or < is expected.'])) :- !.
comparison(Field, [T|Ts], Ts, error(['a comparison such as = or < is expected after the field ',
    tok(text(Field)), ', not ', tok(T), '.'])).

operator([sign(61), sign(60)|Ts], le, Ts) :- !.
operator([sign(60), sign(61)|Ts], le, Ts) :- !.
operator([sign(62), sign(61)|Ts], ge, Ts) :- !.
operator([sign(60), sign(62)|Ts], ne, Ts) :- !.
operator([sign(33), sign(61)|Ts], ne, Ts) :- !.
operator([sign(92), sign(61)|Ts], ne, Ts) :- !.
operator([sign(61), sign(61)|Ts], eq, Ts) :- !.
operator([sign(61)|Ts], eq, Ts) :- !.
operator([sign(60)|Ts], lt, Ts) :- !.
operator([sign(62)|Ts], gt, Ts) :- !.

value(F, Op, [num(N)|Ts], Ts, ok(cmp(F, Op, num(N)))) :- !.
value(F, Op, [sign(45), num(N)|Ts], Ts, ok(cmp(F, Op, neg(N)))) :- !.
value(F, Op, [sign(43), num(N)|Ts], Ts, ok(cmp(F, Op, num(N)))) :- !.
value(F, Op, [word(W)|Ts], Ts, ok(cmp(F, Op, text(S)))) :- !, atomic2SQ(W, S).
value(F, Op, [text(S)|Ts], Ts, ok(cmp(F, Op, text(S)))) :- !.
value(F, Op, [], [], error(['the query ends where a value is expected after ', tok(text(F)), '.'])) :- !.
value(F, Op, [T|Ts], Ts, error(['a number or a text is expected after ', tok(text(F)),
    ' and its comparison, not ', tok(T), '.'])).

% ---- Output ----

% emit(P, Result): the clauses of P/2 and of its parts P_1, P_2, ... /1.
emit(P, ok(Tree)) :-
    print(P, '([], []).'), nl,
    print(P, '([R|Rs], [R|Ks]) :- ', P, '_1(R), !, ', P, '(Rs, Ks).'), nl,
    print(P, '([R|Rs], Ks) :- ', P, '(Rs, Ks).'), nl,
    node(P, Tree, 1, _).
emit(P, error(Message)) :-
    print(P, '(Records, []) :- print('''),
    print('<p class="query-error">Query error: '), message(Message), print('</p>'),
    print('''), nl.'), nl.

% node(P, Tree, N, Next): the clauses of part N; Next is the first number not used.
node(P, and(A, B), N, Next) :- !, NA is N + 1, node(P, A, NA, NB), node(P, B, NB, Next),
    head(P, N), part(P, NA), print(', '), part(P, NB), print('.'), nl.
node(P, or(A, B), N, Next) :- !, NA is N + 1, node(P, A, NA, NB), node(P, B, NB, Next),
    head(P, N), part(P, NA), print('.'), nl,
    head(P, N), part(P, NB), print('.'), nl.
node(P, cmp(Field, Op, Value), N, Next) :- Next is N + 1,
    head(P, N), print('recordField(R, Field, V), compareStr(no, Field, '), quoted(Field),
    print(', 0), '), kind(Op, Value), print('compareStr(no, V, '), literal(Value), print(', C), '),
    test(Op), print('.'), nl.

% An order between a number and a text means nothing: < > =< >= with a number keep only
% numbers, with a text only texts. = and <> compare a number with a text as two texts.
kind(eq, _) :- !.
kind(ne, _) :- !.
kind(_, text(_)) :- !, print('not(number(V)), ').
kind(_, _) :- print('number(V), ').

head(P, N) :- print(P, '_', N, '(R) :- ').
part(P, N) :- print(P, '_', N, '(R)').

test(eq) :- print('C = 0').
test(ne) :- print('C \= 0').
test(lt) :- print('C < 0').
test(le) :- print('C =< 0').
test(gt) :- print('C > 0').
test(ge) :- print('C >= 0').

literal(num(N)) :- print(N).
literal(neg(N)) :- print('-', N).
literal(text(S)) :- quoted(S).

% quoted(S): a single-quoted text with its quotes doubled.
quoted(S) :- name(S, Chars), print(''''), quotedChars(Chars), print('''').

quotedChars([]).
quotedChars([C|T]) :- ordchr(C, 39), !, print(''''''), quotedChars(T).
quotedChars([C|T]) :- print(C), quotedChars(T).

% message(Parts): the text of an error line, inside a quoted text of the printed clause.
% Tokens are shown in double quotes; every character that HTML or the quoted text would
% read specially is written as a character reference, control characters as blanks.
message([]).
message([tok(T)|More]) :- !, print('&quot;'), shown(T), print('&quot;'), message(More).
message([Text|More]) :- htmlText(Text), message(More).

shown(num(N)) :- print(N).
shown(word(W)) :- atomic2SQ(W, S), htmlText(S).
shown(text(S)) :- htmlText(S).
shown(sign(C)) :- escapeChr(C, S), htmlText(S).

htmlText(S) :- name(S, Chars), htmlChars(Chars).

htmlChars([]).
htmlChars([C|T]) :- ordchr(C, N), !, htmlChar(N, C), htmlChars(T).
htmlChars([C|T]) :- print(C), htmlChars(T).

htmlChar(38, _) :- !, print('&amp;').
htmlChar(60, _) :- !, print('&lt;').
htmlChar(62, _) :- !, print('&gt;').
htmlChar(34, _) :- !, print('&quot;').
htmlChar(39, _) :- !, print('&#39;').
htmlChar(N, _) :- N < 32, !, print(' ').
htmlChar(_, C) :- print(C).
