% ordchr both ways and its failures, escapeChr, converttoquote and the conversions
% between the two kinds of quoted strings. A single-quoted string prints without its
% quotes, a double-quoted one with them; isQuote tells the kind.
show(Goal, Value) :- print(Goal, ' -> ', Value), nl.
kind(Goal, Value) :- isQuote(Value, K), print(Goal, ' -> ', Value, ' (', K, ')'), nl.
failed(Goal) :- print(Goal, ' fails'), nl.

main :-
    ordchr(C, 65), kind('ordchr(C, 65)', C),
    ordchr(C2, 97.6), kind('ordchr(C, 97.6)', C2),
    ( ordchr(_, 200) -> true ; failed('ordchr(C, 200)') ),
    ( ordchr(_, 0) -> true ; failed('ordchr(C, 0)') ),
    ( ordchr(_, _) -> true ; failed('ordchr(C, N)') ),
    ordchr(a, N1), show('ordchr(a, N)', N1),
    ordchr(5, N2), show('ordchr(5, N)', N2),
    ordchr("z", N3), show('ordchr("z", N)', N3),
    ( ordchr(ab, _) -> true ; failed('ordchr(ab, N)') ),
    ( ordchr(12, _) -> true ; failed('ordchr(12, N)') ),
    ( ordchr(a, 98) -> true ; failed('ordchr(a, 98)') ),
    ( ordchr(a, 97) -> print('ordchr(a, 97) succeeds'), nl ; true ),
    escapeChr(13, CR), ordchr(CR, N4), show('escapeChr(13, S), ordchr(S, N)', N4),
    ( escapeChr(0, _) -> true ; failed('escapeChr(0, S)') ),
    ( escapeChr(256, _) -> true ; failed('escapeChr(256, S)') ),
    converttoquote(abc, 2, Q1), kind('converttoquote(abc, 2, S)', Q1),
    converttoquote(abc, 1, Q2), kind('converttoquote(abc, 1, S)', Q2),
    converttoquote(2.5, 2, Q3), kind('converttoquote(2.5, 2, S)', Q3),
    converttoquote('it''s', 2, Q4), kind('converttoquote(''it''''s'', 2, S)', Q4),
    atomic2SQ(hello, A1), kind('atomic2SQ(hello, S)', A1),
    atomic2SQ(42, A2), kind('atomic2SQ(42, S)', A2),
    ( atomic2SQ("x", _) -> true ; failed('atomic2SQ("x", S)') ),
    sQuoteXdQuote('a b', D), kind('sQuoteXdQuote(''a b'', D)', D),
    sQuoteXdQuote(S, "c d"), kind('sQuoteXdQuote(S, "c d")', S),
    ( sQuoteXdQuote('same', "same") -> print('sQuoteXdQuote(''same'', "same") succeeds'), nl ; true ),
    ( sQuoteXdQuote('same', "Same") -> true ; failed('sQuoteXdQuote(''same'', "Same")') ),
    ( isQuote(abc, _) -> true ; failed('isQuote(abc, K)') ),
    ( isQuote("x", sq) -> true ; failed('isQuote("x", sq)') ).
