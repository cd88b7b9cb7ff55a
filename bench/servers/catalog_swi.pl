% The catalogue pages of examples/catalog/catalog.pl served by SWI-Prolog's own HTTP
% server (library(http/thread_httpd) with http_dispatch): the peer of vek.cgi in the
% request-throughput table of bench/run_bench.py.
%
%   swipl bench/servers/catalog_swi.pl -- CATALOG WORKERS [PORT]
%
% CATALOG is the catalogue's source (the -- keeps swipl from loading it as a script of
% its own); its item/4 and section/3 facts are read from it at start, every other clause
% is left alone. WORKERS is the number of HTTP worker threads.
% The server listens on 127.0.0.1:PORT (without PORT, on a free port), prints
% "port N" on standard output once it accepts connections, and stops at the end of its
% standard input.
%
% It answers /vek.cgi/vek (GET with a query string, or POST of a form) with the page
% vek.cgi gives for capFile=catalog.VekRun, computed for every request: the entries
% (all, the sections, order with the order document posted as myInput) and the filter
% myQuery, with the same HTML, byte for byte. A filter that does not parse keeps no
% record and gives a query-error line whose wording is this program's own.

:- module(catalog_swi, []).

:- use_module(library(http/thread_httpd)).
:- use_module(library(http/http_dispatch)).
:- use_module(library(http/http_parameters)).
:- use_module(library(sgml)).
:- use_module(library(lists)).
:- use_module(library(apply)).

:- dynamic item/4, section/3.

:- initialization(main, main).

main :-
    current_prolog_flag(argv, Argv),
    (   Argv = [Catalog, WorkersText|More],
        atom_number(WorkersText, Workers), integer(Workers), Workers >= 1,
        port_argument(More, Port)
    ->  true
    ;   format(user_error, "usage: swipl catalog_swi.pl -- CATALOG WORKERS [PORT]~n", []),
        halt(2)
    ),
    load_facts(Catalog),
    http_handler('/vek.cgi/vek', vek_page, []),
    http_server(http_dispatch, [port(localhost:Port), workers(Workers)]),
    format("port ~w~n", [Port]),
    flush_output,
    read_term(user_input, _, []),       % blocks until the end of standard input
    http_stop_server(Port, []).

port_argument([], _).
port_argument([Text], Port) :- atom_number(Text, Port), integer(Port).

% ---- The facts of the catalogue ----

load_facts(File) :-
    retractall(item(_, _, _, _)),
    retractall(section(_, _, _)),
    setup_call_cleanup(open(File, read, In), read_facts(In), close(In)),
    (   item(_, _, _, _) -> true
    ;   format(user_error, "catalog_swi: no item/4 facts in ~w~n", [File]), halt(1)
    ).

read_facts(In) :-
    read_term(In, Term, [singletons(_)]),
    (   Term == end_of_file
    ->  true
    ;   keep_fact(Term),
        read_facts(In)
    ).

keep_fact(item(N, C, P, S)) :- !, assertz(item(N, C, P, S)).
keep_fact(section(E, C, T)) :- !, assertz(section(E, C, T)).
keep_fact(_).

% ---- The request ----

vek_page(Request) :-
    http_parameters(Request,
                    [ capFile(Cap, [default('')]),
                      entryID(Entry, [default('')]),
                      myQuery(Query, [default('')]),
                      myInput(Input, [default('')])
                    ]),
    format("Content-type: text/html~n~n"),
    (   Cap \== 'catalog.VekRun'
    ->  emit('Invalid capFile')
    ;   \+ entry_id(Entry)
    ->  emit('Invalid query ID')
    ;   downcase_atom(Entry, Key),
        selected(Key, Input, Kind, Records0),
        query_filter(Query, Records0, Records),
        page(Kind, Records),
        line_end
    ).

% An entry identifier is a letter followed by up to 31 letters and digits.
entry_id(Entry) :-
    atom_codes(Entry, [C|Cs]),
    code_type(C, alpha), C \== 0'_,
    length(Cs, N), N =< 31,
    forall(member(D, Cs), code_type(D, alnum)).

% selected(Entry, Input, Kind, Records): the kind of page and the records it lists.
selected(all, _, catalogue('All items'), Items) :- !, all_items(Items).
selected(order, Input, order, Lines) :- !, posted_order(Input, Lines).
selected(Entry, _, catalogue(Title), Items) :-
    section(Entry, Category, Title), !,
    all_items(All),
    include([item(_, C, _, _)]>>(C == Category), All, Items).
selected(Entry, _, unknownSection(Entry), []).

all_items(Items) :- findall(item(N, C, P, S), item(N, C, P, S), Items).

record_field(item(N, _, _, _), name, N).
record_field(item(_, C, _, _), category, C).
record_field(item(_, _, P, _), price, P).
record_field(item(_, _, _, S), stock, S).
record_field(line(N, _, _, _), name, N).
record_field(line(_, Q, _, _), qty, Q).
record_field(line(_, _, P, _), price, P).
record_field(line(_, _, _, A), amount, A).
record_field(unknown(N, _), name, N).
record_field(unknown(_, Q), qty, Q).
record_field(badQty(N, _), name, N).

% ---- The order posted as myInput ----

% The lines of the first top-level element named order, in document order; a document
% that does not parse has none.
posted_order('', []) :- !.
posted_order(Input, Lines) :-
    catch(setup_call_cleanup(open_string(Input, In),
                             load_structure(In, Dom, [dialect(xml), space(remove)]),
                             close(In)),
          _, fail),
    member(element(Tag, _, Children), Dom),
    downcase_atom(Tag, order), !,
    order_lines(Children, Lines).
posted_order(_, []).

order_lines([], []).
order_lines([element(Tag, Attrs, _)|T], [Line|R]) :-
    downcase_atom(Tag, item), !,
    attribute(Attrs, name, Name),
    attribute(Attrs, qty, QtyText),
    order_line(Name, QtyText, Line),
    order_lines(T, R).
order_lines([_|T], R) :- order_lines(T, R).

% The first attribute of that name, ignoring letter case; '' when there is none.
attribute(Attrs, Key, Value) :-
    member(K = V, Attrs), downcase_atom(K, Key), !, Value = V.
attribute(_, _, '').

order_line(Name, QtyText, Line) :-
    quantity(QtyText, Qty), !,
    priced_line(Name, Qty, Line).
order_line(Name, QtyText, badQty(Name, QtyText)).

priced_line(Name, Qty, line(Item, Qty, Price, Amount)) :-
    downcase_atom(Name, Key),
    item(Item, _, Price, _), downcase_atom(Item, Key), !,
    Amount is Qty * Price.
priced_line(Name, Qty, unknown(Name, Qty)).

% A missing quantity is 1; otherwise a whole number 1..999 written in digits alone.
quantity('', 1) :- !.
quantity(Text, Qty) :-
    atom_codes(Text, Codes), Codes \== [],
    forall(member(C, Codes), code_type(C, digit)),
    number_codes(Qty, Codes),
    Qty >= 1, Qty =< 999.

% ---- The filter myQuery ----
% filter := conjunction { or conjunction }; conjunction := operand { and operand };
% operand := ( filter ) | field operator value. Words and texts compare ignoring letter
% case, two numbers by value; = and <> compare a number with a text as texts; the orders
% keep only numbers for a number and only texts for a text.

query_filter('', Records, Records) :- !.
query_filter(Query, Records, Kept) :-
    atom_codes(Query, Codes),
    (   phrase(tokens(Tokens), Codes),
        phrase(filter(Tree), Tokens)
    ->  include(matches(Tree), Records, Kept)
    ;   Kept = [],
        emit('<p class="query-error">Query error: the query does not parse.</p>'),
        line_end
    ).

matches(or(A, B), R) :- ( matches(A, R) -> true ; matches(B, R) ).
matches(and(A, B), R) :- matches(A, R), matches(B, R).
matches(cmp(Field, Op, Value), R) :-
    record_field(R, Field, V), !,
    compares(Op, V, Value).

compares(eq, V, Value) :- same(V, Value).
compares(ne, V, Value) :- \+ same(V, Value).
compares(Op, V, Value) :-
    order_op(Op, Order),
    (   number(Value)
    ->  number(V), number_order(V, Value, Got)
    ;   \+ number(V), text_key(V, K1), text_key(Value, K2), compare(Got, K1, K2)
    ),
    memberchk(Got, Order).

number_order(A, B, Order) :- ( A < B -> Order = (<) ; A > B -> Order = (>) ; Order = (=) ).

order_op(lt, [<]).
order_op(gt, [>]).
order_op(le, [<, =]).
order_op(ge, [>, =]).

same(V, Value) :- number(V), number(Value), !, V =:= Value.
same(V, Value) :- text_key(V, K), text_key(Value, K).

text_key(X, Key) :- format(atom(A), "~w", [X]), downcase_atom(A, Key).

tokens(Ts) --> blanks, ( token(T) -> { Ts = [T|Rest] }, tokens(Rest) ; eos, { Ts = [] } ).

blanks --> [C], { code_type(C, space) }, !, blanks.
blanks --> [].

eos([], []).

token(num(N)) --> digits(Ds), { Ds \== [] }, fraction(F), { append(Ds, F, Cs), number_codes(N, Cs) }.
token(word(W)) --> [C], { code_type(C, alpha) }, word_rest(Cs), { atom_codes(W, [C|Cs]) }.
token(text(T)) --> "'", quoted(0'', Cs), { atom_codes(T, Cs) }.
token(text(T)) --> "\"", quoted(0'", Cs), { atom_codes(T, Cs) }.
token(op(Op)) --> operator(Op).
token(sign(0'-)) --> "-".
token(sign(0'+)) --> "+".
token(open) --> "(".
token(close) --> ")".

digits([D|T]) --> [D], { code_type(D, digit) }, !, digits(T).
digits([]) --> [].

fraction([0'.|Ds]) --> ".", digits(Ds), { Ds \== [] }, !.
fraction([]) --> [].

word_rest([C|T]) --> [C], { code_type(C, csym) }, !, word_rest(T).
word_rest([]) --> [].

quoted(Q, [Q|T]) --> [Q, Q], !, quoted(Q, T).
quoted(Q, []) --> [Q], !.
quoted(Q, [C|T]) --> [C], quoted(Q, T).

operator(eq) --> "==".
operator(ne) --> "<>".
operator(ne) --> "!=".
operator(ne) --> "\\=".
operator(le) --> "=<".
operator(le) --> "<=".
operator(ge) --> ">=".
operator(eq) --> "=".
operator(lt) --> "<".
operator(gt) --> ">".

filter(T) --> conjunction(A), ( [word(W)], { downcase_atom(W, or) } -> filter(B), { T = or(A, B) } ; { T = A } ).

conjunction(T) --> operand(A), ( [word(W)], { downcase_atom(W, and) } -> conjunction(B), { T = and(A, B) } ; { T = A } ).

operand(T) --> [open], !, filter(T), [close].
operand(cmp(Field, Op, Value)) --> field(Field), [op(Op)], value(Value).

field(F) --> [word(W)], !, { downcase_atom(W, F) }.
field(F) --> [text(T)], { downcase_atom(T, F) }.

value(N) --> [sign(0'-)], [num(M)], !, { N is -M }.
value(N) --> [sign(0'+)], [num(N)], !.
value(N) --> [num(N)], !.
value(V) --> [word(V)], !.
value(V) --> [text(V)].

% ---- Pages ----

page(catalogue(Title), Items) :-
    page_start(Title),
    line('<table class="items">'),
    line('<tr><th>Name</th><th>Category</th><th>Price</th><th>Stock</th></tr>'),
    foldl(item_row, Items, 0, Count),
    line('</table>'),
    count_line(Count),
    emit('</body></html>').
page(order, Lines) :-
    page_start('Your order'),
    order_body(Lines),
    emit('</body></html>').
page(unknownSection(Entry), _) :-
    page_start('Unknown section'),
    emit('<p class="unknown">There is no section named '), html(Entry),
    line('. Sections: all, books, pens, paper, bags, desk, order.</p>'),
    emit('</body></html>').

page_start(Title) :-
    line('<!DOCTYPE html>'),
    emit('<html><head><meta charset="windows-1252"><title>'), html(Title),
    line(' - Vek stationery</title></head><body>'),
    emit('<h1>'), html(Title), line('</h1>').

item_row(item(Name, Category, Price, Stock), Seen, Count) :-
    emit('<tr><td>'), html(Name), emit('</td><td>'), html(Category),
    emit('</td><td class="price">'), money(Price), emit('</td><td class="stock">'),
    stock(Stock), line('</td></tr>'),
    Count is Seen + 1.

stock(0) :- !, emit('sold out').
stock(S) :- emit(S).

count_line(0) :- !, line('<p class="count">No items match.</p>').
count_line(1) :- !, line('<p class="count">1 item</p>').
count_line(N) :- emit('<p class="count">'), emit(N), line(' items</p>').

order_body([]) :- !, line('<p class="empty">No order lines were posted.</p>').
order_body(Lines) :-
    line('<table class="order">'),
    line('<tr><th>Item</th><th>Quantity</th><th>Price</th><th>Amount</th></tr>'),
    foldl(order_row, Lines, 0-0, Pieces-Total),
    line('</table>'),
    emit('<p class="total">Total: '), emit(Pieces), emit(' pieces, '), money(Total),
    line('</p>').

order_row(line(Name, Qty, Price, Amount), P0-T0, P-T) :-
    emit('<tr><td>'), html(Name), emit('</td><td>'), emit(Qty), emit('</td><td class="price">'),
    money(Price), emit('</td><td class="price">'), money(Amount), line('</td></tr>'),
    P is P0 + Qty, T is T0 + Amount.
order_row(unknown(Name, Qty), Acc, Acc) :-
    emit('<tr class="unknown"><td>'), html(Name), emit('</td><td>'), emit(Qty),
    line('</td><td colspan="2">unknown item, not charged</td></tr>').
order_row(badQty(Name, Text), Acc, Acc) :-
    emit('<tr class="refused"><td>'), html(Name), emit('</td><td>'), html(Text),
    line('</td><td colspan="2">invalid quantity, not charged</td></tr>').

% Two decimals, rounded to the cent.
money(Amount) :-
    Cents is floor(Amount * 100 + 0.5),
    Whole is Cents div 100, Rest is Cents mod 100,
    format("~d.~|~`0t~d~2+", [Whole, Rest]).

% A text, atom or number with &, <, >, " and ' written as character references.
html(N) :- number(N), !, emit(N).
html(Text) :-
    atom_codes(Text, Codes),
    maplist(html_code, Codes).

html_code(0'&) :- !, emit('&amp;').
html_code(0'<) :- !, emit('&lt;').
html_code(0'>) :- !, emit('&gt;').
html_code(0'") :- !, emit('&quot;').
html_code(0'') :- !, emit('&#39;').
html_code(C) :- put_code(C).

emit(X) :- write(X).
line(X) :- write(X), line_end.
line_end :- write('\r\n').
