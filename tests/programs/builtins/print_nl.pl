% print writes its arguments one after another and leaves the line open; a single-quoted
% text given directly is written without its quotes, inside a term with them. nl ends
% the line. print with no arguments writes nothing; doit1 .. doit5, trace, notrace and
% traceall succeed without effect.
main :-
    print(a), print, print(b), nl,
    print(a, 'b c', "d", 1.5, f('x', "y")), nl,
    print('it''s', ' ', f('it''s')), nl,
    print("say ""hi"""), nl,
    T = 'quoted', print(T, ' ', [T]), nl,
    doit1(a), doit2(a, b), doit3(a, b, c), doit4(a, b, c, d), doit5(a, b, c, d, e),
    trace, notrace, traceall,
    print(end), nl, nl.
