% The catalogue: a small shop's product list served as HTML pages, and an order form.
%
% Entry identifiers (the request's entryID; letter case does not matter):
%   all      every item
%   books    one category: books, pens, paper, bags, desk
%   order    the order posted as myInput, with quantities, amounts and the total
% Any other entry gives a page that names the unknown section and lists the known ones.
%
% Order document (the markup posted as myInput; entry order shows it, other entries show
% their usual page): one order element holding one item element per line, the item's
% name and quantity as attributes:
%   <order>
%     <item name="Red pen" qty="3"/>
%     <item name="Pocket atlas" qty="1"></item>
%   </order>
% Names match the catalogue ignoring letter case. A missing qty counts as 1; a qty that
% is not a whole number from 1 to 999 is reported on its line and not charged; a name
% that is not in the catalogue is reported as an unknown item.
%
% Queries (myQuery, compiled by Cap/Query2Prolog.Cap) test the fields named below, e.g.
%   price > 20 and (category = books or stock =< 5)      name = 'Red pen'
% Records handed from getFromQuolvin/2 to listOutput/2 (a compiled query filters them on
% the way, asking recordField/3 for a record's fields):
%   item(Name, Category, Price, Stock)   catalogue items: fields name, category, price, stock
%   line(Name, Qty, Price, Amount)       a charged order line: fields name, qty, price, amount
%   unknown(Name, Qty)                   an order line naming no item: fields name, qty
%   badQty(Name, QtyText)                an order line with a refused quantity: field name

% item(Name, Category, Price, Stock)
item('Pocket atlas', 'books', 14.95, 12).
item('Prolog primer', 'books', 39.5, 4).
item('Garden birds', 'books', 22, 7).
item('Tom''s cookbook', 'books', 18.75, 0).
item('City walks', 'books', 9.99, 25).
item('Poems <selected>', 'books', 12.4, 3).
item('Red pen', 'pens', 1.2, 140).
item('Blue pen', 'pens', 1.2, 95).
item('Fountain pen', 'pens', 129, 2).
item('Pen & ink set', 'pens', 45, 6).
item('Marker "Bold"', 'pens', 3.75, 60).
item('Pencil HB', 'pens', 0.6, 300).
item('Copy paper A4', 'paper', 5.49, 80).
item('Notebook A5', 'paper', 3.2, 45).
item('Sticky notes', 'paper', 2.1, 5).
item('Graph pad', 'paper', 4.5, 18).
item('Envelopes C5', 'paper', 6.8, 33).
item('Drawing block A3', 'paper', 11.9, 1).
item('Canvas tote', 'bags', 15, 20).
item('Laptop sleeve', 'bags', 32.5, 9).
item('School backpack', 'bags', 59, 4).
item('Pencil case', 'bags', 7.25, 41).
item('Desk lamp', 'desk', 49.9, 8).
item('Stapler', 'desk', 12.5, 15).
item('Paper clips 100', 'desk', 1.5, 200).
item('Letter tray', 'desk', 8.95, 0).
item('Desk organiser', 'desk', 24, 3).
item('Scissors', 'desk', 6.4, 27).
item('Ruler 30 cm', 'desk', 1.8, 64).
item('Calculator', 'desk', 19.9, 11).

% section(Entry, Category, Title): the category pages.
section('books', 'books', 'Books').
section('pens', 'pens', 'Pens and pencils').
section('paper', 'paper', 'Paper').
section('bags', 'bags', 'Bags').
section('desk', 'desk', 'Desk').

% getFromQuolvin(Entry, Records): the records that an entry selects. The kind of page
% is remembered as shown(Kind) for listOutput/2, which sees only the records.
getFromQuolvin('all', Items) :- !, showPage(catalogue('All items')), factstolist(item/4, Items).
getFromQuolvin('order', Lines) :- !, showPage(order), postedOrder(Lines).
getFromQuolvin(Entry, Items) :-
    section(Entry, Category, Title), !,
    showPage(catalogue(Title)),
    factstolist(item/4, All),
    inCategory(All, Category, Items).
getFromQuolvin(Entry, []) :- showPage(unknownSection(Entry)).

showPage(Kind) :- retractall(shown/1), assert(shown(Kind)).

inCategory([], _, []).
inCategory([item(N, C, P, S)|T], C, [item(N, C, P, S)|R]) :- !, inCategory(T, C, R).
inCategory([_|T], C, R) :- inCategory(T, C, R).

% recordField(Record, Field, Value): the fields a compiled query may test.
recordField(item(N, C, P, S), name, N).
recordField(item(N, C, P, S), category, C).
recordField(item(N, C, P, S), price, P).
recordField(item(N, C, P, S), stock, S).
recordField(line(N, Q, P, A), name, N).
recordField(line(N, Q, P, A), qty, Q).
recordField(line(N, Q, P, A), price, P).
recordField(line(N, Q, P, A), amount, A).
recordField(unknown(N, Q), name, N).
recordField(unknown(N, Q), qty, Q).
recordField(badQty(N, Q), name, N).

% ---- The order posted as myInput ----

% checkInputEntry(Root, Entry): runs as a directive before the page is made, so what it
% would print is not part of the response; it remembers the document's root functor,
% and the order page reads the document from there. It always succeeds: a failing
% directive would answer the request with "not found".
checkInputEntry(Root, Entry) :- retractall(orderRoot/1), assert(orderRoot(Root)).

% postedOrder(Lines): the lines of the posted order, in document order.
postedOrder(Lines) :- orderRoot(Root), !, factstolist(Root/4, Top), orderItems(Top, Lines).
postedOrder([]).

% The first top-level element named order holds the lines; without one there are none.
orderItems([Node|_], Lines) :- arg(2, Node, Name), compareStr(no, Name, 'order', 0),
    arg(4, Node, Child), atom(Child), !,
    factstolist(Child/4, Kids), orderLines(Kids, Lines).
orderItems([_|T], Lines) :- orderItems(T, Lines).
orderItems([], []).

orderLines([], []).
orderLines([Node|T], [Line|R]) :- arg(2, Node, Tag), compareStr(no, Tag, 'item', 0), !,
    arg(3, Node, Attrs), attribute(Attrs, 'name', Name), attribute(Attrs, 'qty', QtyText),
    orderLine(Name, QtyText, Line), orderLines(T, R).
orderLines([_|T], R) :- orderLines(T, R).

% attribute(Attrs, Key, Value): the first value of the attribute named Key; '' when the
% element has none. Attribute items are groups ('key',"value"); a value written in single
% quotes in the markup arrives with them, and they are taken off.
attribute([Item|_], Key, Value) :- arg(1, Item, K), compareStr(no, K, Key, 0), !,
    arg(2, Item, Quoted), sQuoteXdQuote(Text, Quoted), unquoted(Text, Value).
attribute([_|T], Key, Value) :- attribute(T, Key, Value).
attribute([], _, '').

unquoted(Text, Value) :- name(Text, [Q|Chars]), ordchr(Q, 39), withoutLastQuote(Chars, Inner), !,
    name(Value, Inner).
unquoted(Text, Text).

withoutLastQuote([Q], []) :- ordchr(Q, 39), !.
withoutLastQuote([C|T], [C|R]) :- withoutLastQuote(T, R).

orderLine(Name, QtyText, Line) :- quantity(QtyText, Qty), !, pricedLine(Name, Qty, Line).
orderLine(Name, QtyText, badQty(Name, QtyText)).

pricedLine(Name, Qty, line(Item, Qty, Price, Amount)) :-
    item(Item, _, Price, _), compareStr(no, Item, Name, 0), !,
    Amount is Qty * Price.
pricedLine(Name, Qty, unknown(Name, Qty)).

% quantity(Text, Qty): a missing quantity is 1; otherwise a whole number 1..999 written
% in digits alone (Qty is computed, so 007 reads and prints as 7).
quantity('', 1) :- !.
quantity(Text, Qty) :- name(Text, Chars), allDigits(Chars), name(Written, Chars),
    integer(Written), Written >= 1, Written =< 999, Qty is Written * 1.

allDigits([D]) :- integer(D), !.
allDigits([D|T]) :- integer(D), allDigits(T).

% ---- Pages ----

% listOutput(Records, 0): prints the whole response page.
listOutput(Records, 0) :- shown(Kind), !, page(Kind, Records).
listOutput(Records, 0) :- page(catalogue('Catalogue'), Records).

page(catalogue(Title), Items) :-
    pageStart(Title),
    print('<table class="items">'), nl,
    print('<tr><th>Name</th><th>Category</th><th>Price</th><th>Stock</th></tr>'), nl,
    itemRows(Items, 0, Count),
    print('</table>'), nl,
    countLine(Count),
    pageEnd.
page(order, Lines) :-
    pageStart('Your order'),
    orderBody(Lines),
    pageEnd.
page(unknownSection(Entry), _) :-
    pageStart('Unknown section'),
    print('<p class="unknown">There is no section named '), html(Entry),
    print('. Sections: all, books, pens, paper, bags, desk, order.</p>'), nl,
    pageEnd.

pageStart(Title) :-
    print('<!DOCTYPE html>'), nl,
    print('<html><head><meta charset="windows-1252"><title>'), html(Title),
    print(' - Vek stationery</title></head><body>'), nl,
    print('<h1>'), html(Title), print('</h1>'), nl.

pageEnd :- print('</body></html>').

itemRows([], Count, Count).
itemRows([item(Name, Category, Price, Stock)|T], Seen, Count) :- !,
    print('<tr><td>'), html(Name), print('</td><td>'), html(Category),
    print('</td><td class="price">'), money(Price), print('</td><td class="stock">'),
    stock(Stock), print('</td></tr>'), nl,
    Next is Seen + 1, itemRows(T, Next, Count).
itemRows([_|T], Seen, Count) :- itemRows(T, Seen, Count).

stock(0) :- !, print('sold out').
stock(S) :- print(S).

countLine(0) :- !, print('<p class="count">No items match.</p>'), nl.
countLine(1) :- !, print('<p class="count">1 item</p>'), nl.
countLine(N) :- print('<p class="count">', N, ' items</p>'), nl.

orderBody([]) :- !, print('<p class="empty">No order lines were posted.</p>'), nl.
orderBody(Lines) :-
    print('<table class="order">'), nl,
    print('<tr><th>Item</th><th>Quantity</th><th>Price</th><th>Amount</th></tr>'), nl,
    orderRows(Lines, 0, Pieces, 0, Total),
    print('</table>'), nl,
    print('<p class="total">Total: '), print(Pieces), print(' pieces, '), money(Total),
    print('</p>'), nl.

orderRows([], Pieces, Pieces, Total, Total).
orderRows([line(Name, Qty, Price, Amount)|T], P0, Pieces, T0, Total) :- !,
    print('<tr><td>'), html(Name), print('</td><td>', Qty, '</td><td class="price">'),
    money(Price), print('</td><td class="price">'), money(Amount), print('</td></tr>'), nl,
    P1 is P0 + Qty, T1 is T0 + Amount,
    orderRows(T, P1, Pieces, T1, Total).
orderRows([unknown(Name, Qty)|T], P0, Pieces, T0, Total) :- !,
    print('<tr class="unknown"><td>'), html(Name), print('</td><td>', Qty),
    print('</td><td colspan="2">unknown item, not charged</td></tr>'), nl,
    orderRows(T, P0, Pieces, T0, Total).
orderRows([badQty(Name, Text)|T], P0, Pieces, T0, Total) :- !,
    print('<tr class="refused"><td>'), html(Name), print('</td><td>'), html(Text),
    print('</td><td colspan="2">invalid quantity, not charged</td></tr>'), nl,
    orderRows(T, P0, Pieces, T0, Total).
orderRows([_|T], P0, Pieces, T0, Total) :- orderRows(T, P0, Pieces, T0, Total).

% money(Amount): two decimals, rounded to the cent.
money(Amount) :- Cents is floor(Amount * 100 + 0.5), Whole is Cents div 100,
    Rest is Cents mod 100, print(Whole, '.'), twoDigits(Rest).

twoDigits(N) :- N < 10, !, print('0', N).
twoDigits(N) :- print(N).

% html(Text): a text, atom or number with &, <, >, " and ' written as character
% references, so that no name can add markup of its own.
html(N) :- number(N), !, print(N).
html(A) :- atom(A), !, atomic2SQ(A, S), htmlText(S).
html(S) :- htmlText(S).

htmlText(S) :- name(S, Chars), htmlChars(Chars).

htmlChars([]).
htmlChars([C|T]) :- htmlChar(C), htmlChars(T).

htmlChar(C) :- ordchr(C, N), htmlEntity(N, E), !, print(E).
htmlChar(C) :- print(C).

htmlEntity(38, '&amp;').
htmlEntity(60, '&lt;').
htmlEntity(62, '&gt;').
htmlEntity(34, '&quot;').
htmlEntity(39, '&#39;').
