% lists.pl: list predicates, the standard order of terms, sorting and findall/3.
%
% Load it before the program that uses it:
%     vek lib/lists.pl app.pl -g main
%     vekc -o app.VekRun lib/lists.pl app.pl
%
% The file stands alone: it calls only built-ins and its own predicates. Its helpers
% begin with lists_ (names compare without regard to letter case, so a program should
% not define predicates of that name itself).
%
% Points of the dialect that shape the code:
% - = and == evaluate both sides (X = f(1 + 1) binds X to f(2)), so terms are matched
%   through clause heads, never with = in a body.
% - Every loop runs as a last call on an accumulator or on the output list, so a long
%   list costs no local stack.
% - A goal written in parentheses is a group term: (A, B) holds its parts, but ; and ->
%   are not kept in a term, so findall/3 runs conjunctions only (see there).
% - A clause entered straight from a branch of ; (not through its own choice of
%   clauses) takes the choice point of the ; as its cut barrier, so that a cut in it
%   would also cut the ;. Exported predicates of one clause therefore leave their cuts
%   to helpers: in ( memberchk(X, L), ... ; ... ) the ; keeps its second branch.

% ---------------------------------------------------------------------------------
% Building and taking apart lists

% append(?L1, ?L2, ?L3): L3 is L1 followed by L2; with L3 bound and L1 unbound it gives
% every split on backtracking.
%   append([a, b], [c], L)      L = [a, b, c]
%   append(X, Y, [1, 2])        X = [], Y = [1, 2] ; X = [1], Y = [2] ; X = [1, 2], Y = []
append(A, B, C) :- lists_append(A, B, C).

% A bound list is walked without choice points; from an unbound tail on, every split.
lists_append(A, B, C) :- var(A), !, lists_append_each(A, B, C).
lists_append([], L, L) :- !.
lists_append([H|T], L, [H|R]) :- lists_append(T, L, R).

lists_append_each([], L, L).
lists_append_each([H|T], L, [H|R]) :- lists_append_each(T, L, R).

% member(?X, ?List): X is an element of List; each one in turn on backtracking.
%   member(X, [a, b])           X = a ; X = b
member(X, [H|T]) :- lists_member(T, X, H).

lists_member(_, X, X).
lists_member([H|T], X, _) :- lists_member(T, X, H).

% memberchk(?X, +List): the first element of List that unifies with X; no second answer.
%   memberchk(b-V, [a-1, b-2, b-3])      V = 2
memberchk(X, L) :- lists_memberchk(X, L).

% The cut stands in a clause of its own (see the note on cuts at the top).
lists_memberchk(X, L) :- member(X, L), !.

% length(?List, ?N): List has N elements. A partial list with N unbound gives the
% lengths 0, 1, 2 ... on backtracking; with N a whole number List is made that long.
%   length([a, b, c], N)        N = 3
%   length(L, 2)                L = [_1, _2]
length(L, N) :- var(N), !, lists_length(L, 0, N).
length(L, N) :- integer(N), N >= 0, lists_make(N, L).

lists_length(L, N0, N) :- var(L), !, lists_length_each(L, N0, N).
lists_length([], N, N) :- !.
lists_length([_|T], N0, N) :- N1 is N0 + 1, lists_length(T, N1, N).

lists_length_each([], N, N).
lists_length_each([_|T], N0, N) :- N1 is N0 + 1, lists_length_each(T, N1, N).

lists_make(0, []) :- !.
lists_make(N, [_|T]) :- N > 0, N1 is N - 1, lists_make(N1, T).

% reverse(+List, ?Reversed): the elements of List in the opposite order.
%   reverse([1, 2, 3], R)       R = [3, 2, 1]
reverse(L, R) :- lists_reverse(L, [], R).

lists_reverse([], R, R) :- !.
lists_reverse([H|T], A, R) :- lists_reverse(T, [H|A], R).

% nth0(?Index, ?List, ?Elem): Elem is the element at Index, counting from 0; with Index
% unbound every position and element in turn.
%   nth0(1, [a, b, c], E)       E = b
%   nth0(I, [a, b], E)          I = 0, E = a ; I = 1, E = b
nth0(I, L, E) :- integer(I), !, I >= 0, lists_nth(I, L, E).
nth0(I, L, E) :- var(I), lists_nth_from(L, 0, I, E).

% nth1(?Index, ?List, ?Elem): as nth0/3, counting from 1.
%   nth1(1, [a, b, c], E)       E = a
nth1(I, L, E) :- integer(I), !, I >= 1, I0 is I - 1, lists_nth(I0, L, E).
nth1(I, L, E) :- var(I), lists_nth_from(L, 1, I, E).

lists_nth(0, [E|_], E) :- !.
lists_nth(I, [_|T], E) :- I > 0, I1 is I - 1, lists_nth(I1, T, E).

lists_nth_from([H|T], I0, I, E) :- lists_nth_each(T, H, I0, I, E).

lists_nth_each(_, H, I, I, H).
lists_nth_each([H|T], _, I0, I, E) :- I1 is I0 + 1, lists_nth_each(T, H, I1, I, E).

% last(?List, ?Last): Last is the last element of List; fails for the empty list.
%   last([a, b, c], X)          X = c
last([H|T], X) :- lists_last(T, H, X).

lists_last(T, H, X) :- var(T), !, lists_last_each(T, H, X).
lists_last([], X, X) :- !.
lists_last([H|T], _, X) :- lists_last(T, H, X).

lists_last_each([], X, X).
lists_last_each([H|T], _, X) :- lists_last_each(T, H, X).

% ---------------------------------------------------------------------------------
% Numbers in lists. Every element must be a number; any other element makes the call
% fail, rather than give a symbolic sum such as a + 1.

% sum_list(+List, ?Sum): the sum of the numbers in List; 0 for the empty list.
%   sum_list([1, 2.5, 3], S)    S = 6.5
sum_list(L, S) :- lists_sum(L, 0, S).

lists_sum([], S, S) :- !.
lists_sum([X|T], S0, S) :- number(X), S1 is S0 + X, lists_sum(T, S1, S).

% max_list(+List, ?Max): the greatest number in List; fails for the empty list.
%   max_list([3, 7, 2], M)      M = 7
max_list([H|T], M) :- number(H), lists_max(T, H, M).

lists_max([], M, M) :- !.
lists_max([X|T], M0, M) :- number(X), ( X > M0 -> lists_max(T, X, M) ; lists_max(T, M0, M) ).

% min_list(+List, ?Min): the smallest number in List; fails for the empty list.
%   min_list([3, 7, 2], M)      M = 2
min_list([H|T], M) :- number(H), lists_min(T, H, M).

lists_min([], M, M) :- !.
lists_min([X|T], M0, M) :- number(X), ( X < M0 -> lists_min(T, X, M) ; lists_min(T, M0, M) ).

% ---------------------------------------------------------------------------------
% The standard order of terms
%
% Unbound variables come first, then numbers (by value), atoms (the empty list [] among
% them, as the text "[]"), strings, and compound terms. Atoms and strings are ordered by
% their text as compareStr(yes, ...) orders it (the collation order, with letter case
% deciding only between texts that are otherwise equal); a single-quoted string comes
% before a double-quoted one of the same text. Compound terms are ordered by arity, then
% by name, then by their arguments from left to right. Lists are '.'/2, an operator
% expression is its principal operator with its operands (a - b - c is -(a - b, c)),
% and a parenthesised group is '...' with its items.
%
% The dialect gives no way to tell which of two unbound variables is older, so there is
% no order between two distinct variables: terms that differ only in which variables
% they hold are ties. A structure named like an operator and the expression of that
% operator with the same operands (mod(7, 2) and 7 mod 2) are equal in this order.

% compare(?Order, +A, +B): Order is <, = or > as A comes before, is identical to or comes
% after B; fails when A and B differ only in their variables (see above).
%   compare(O, 1, a)            O = <
%   compare(O, f(b), g(a))      O = <
%   compare(O, f(X), f(X))      O = =
compare(O, A, B) :- lists_compare(A, B, C), lists_order(C, O).

lists_order(-1, <).
lists_order(0, =).
lists_order(1, >).

% The comparison below is written as one clause per step with if-then-else on tests
% that bind nothing (a binding made while the test's alternative stands is kept on the
% trail until the run backtracks past it), and it leaves no choice point behind: a sort
% makes many comparisons.
%
% lists_compare(+A, +B, -C): C is -1, 0 or 1 as A comes before, is identical to or comes
% after B, or 2 when they differ only in their variables (a tie).
lists_compare(A, B, C) :-
    ( number(A) -> lists_compare_number(A, B, C)
    ; ( atom(A) -> lists_compare_atom(A, B, C)
      ; ( var(A) -> lists_compare_variable(A, B, C)
        ; ( isQuote(A, _) -> lists_compare_string(A, B, C)
          ; ( lists_nil(A) -> lists_compare_atom('[]', B, C) ; lists_compare_compound(A, B, C) ) ) ) ) ).

% lists_rank(+T, -R): 0 variable, 1 number, 2 atom or [], 3 string, 4 compound term.
lists_rank(T, R) :-
    ( var(T) -> lists_same(R, 0)
    ; ( number(T) -> lists_same(R, 1)
      ; ( atom(T) -> lists_same(R, 2)
        ; ( isQuote(T, _) -> lists_same(R, 3) ; ( lists_nil(T) -> lists_same(R, 2) ; lists_same(R, 4) ) ) ) ) ).

lists_nil([]).

lists_cons([H|T], H, T).

lists_is_cons([_|_]).

% lists_numbers(+A, +B, -C): the order of two numbers.
lists_numbers(A, B, C) :- ( A < B -> lists_before(C) ; ( A > B -> lists_after(C) ; lists_equal(C) ) ).

% The results, bound through these facts (in the head) rather than as constants of the
% body, which leaves more of the heap in use while a sort runs.
lists_before(-1).
lists_after(1).
lists_equal(0).
lists_tied(2).

lists_compare_number(A, B, C) :- ( number(B) -> lists_numbers(A, B, C) ; ( var(B) -> lists_after(C) ; lists_before(C) ) ).

% An atom, or [] as the text '[]', against B.
lists_compare_atom(A, B, C) :-
    ( atom(B) -> compareStr(yes, A, B, C)
    ; ( lists_nil(B) -> compareStr(yes, A, '[]', C) ; lists_rank(B, R), lists_numbers(2, R, C) ) ).

lists_compare_variable(A, B, C) :- ( var(B) -> ( A == B -> lists_equal(C) ; lists_tied(C) ) ; lists_before(C) ).

% A string against B; of the same text, single-quoted comes first.
lists_compare_string(A, B, C) :-
    ( isQuote(B, _) -> compareStr(yes, A, B, C0), isQuote(A, KA), isQuote(B, KB), lists_string_kinds(C0, KA, KB, C)
    ; lists_rank(B, R), lists_numbers(3, R, C) ).

lists_sq(sq).

lists_string_kinds(C0, KA, KB, C) :-
    ( lists_equal(C0) -> ( lists_same(KA, KB) -> lists_equal(C) ; ( lists_sq(KA) -> lists_before(C) ; lists_after(C) ) )
    ; lists_same(C, C0) ).

% Lists element by element, as a loop; other compound terms by arity, name, arguments
% (functor/3 and arg/3 see an operator expression as its principal operator with its
% operands).
lists_compare_compound(A, B, C) :-
    ( lists_rank(B, 4) -> lists_compare_compounds(A, B, C) ; lists_after(C) ).

lists_compare_compounds(A, B, C) :-
    ( (lists_is_cons(A), lists_is_cons(B)) -> lists_cons(A, HA, TA), lists_cons(B, HB, TB),
      lists_compare_lists(HA, TA, HB, TB, 0, C)
    ; lists_functor(A, FA, NA), lists_functor(B, FB, NB),
      ( lists_same(NA, NB) -> lists_compare(FA, FB, C1) ; lists_numbers(NA, NB, C1) ),
      ( lists_equal(C1) -> lists_compare_args(1, NA, A, B, 0, C) ; lists_same(C, C1) ) ).

% An operator expression gives a second answer on backtracking (its flat items).
lists_functor(T, F, N) :- functor(T, F, N), !.

lists_arg(K, T, X) :- arg(K, T, X), !.

% lists_compare_lists(+HA, +TA, +HB, +TB, +Tie, -C): [HA|TA] against [HB|TB] after
% earlier elements that were equal (Tie 0) or ties (Tie 2).
lists_compare_lists(HA, TA, HB, TB, Tie, C) :- lists_compare(HA, HB, C1), lists_tie(C1, Tie, C2),
    ( lists_decided(C2) -> lists_same(C, C2)
    ; ( (lists_is_cons(TA), lists_is_cons(TB)) -> lists_cons(TA, HA1, TA1), lists_cons(TB, HB1, TB1),
        lists_compare_lists(HA1, TA1, HB1, TB1, C2, C)
      ; lists_compare(TA, TB, C3), lists_tie(C3, C2, C) ) ).

% lists_compare_args(+K, +N, +A, +B, +Tie, -C): arguments K to N of A and B decide.
lists_compare_args(K, N, A, B, Tie, C) :-
    ( K > N -> lists_same(C, Tie)
    ; lists_arg(K, A, XA), lists_arg(K, B, XB), lists_compare(XA, XB, C1), lists_tie(C1, Tie, C2),
      ( lists_decided(C2) -> lists_same(C, C2) ; K1 is K + 1, lists_compare_args(K1, N, A, B, C2, C) ) ).

% lists_tie(+C1, +Tie, -C): a later comparison C1 after an earlier Tie (0 or 2).
lists_tie(C1, Tie, C) :- ( lists_equal(C1) -> lists_same(C, Tie) ; lists_same(C, C1) ).

lists_decided(C) :- ( lists_before(C) -> true ; lists_after(C) ).

% lists_identical(+A, +B): A and B are the same term (variables by identity).
lists_identical(A, B) :- lists_compare(A, B, 0).

% ---------------------------------------------------------------------------------
% Sorting: a stable merge sort. Runs of two are merged pairwise, then the runs, until
% one is left; every merge is a loop on its output list.

% msort(+List, ?Sorted): List in the standard order, duplicates kept; elements that
% are equal in the order keep their order in List.
%   msort([b, a, c, a], S)      S = [a, a, b, c]
msort(L, S) :- lists_sorted(std, L, S0), lists_same(S0, S).

% sort(+List, ?Sorted): List in the standard order without duplicates (identical terms).
%   sort([b, a, c, a], S)       S = [a, b, c]
%   sort([f(X), f(Y), f(X)], S) S = [f(X), f(Y)]
sort(L, S) :- lists_sorted(std, L, S0), lists_unique(S0, S1), lists_same(S1, S).

% keysort(+Pairs, ?Sorted): Pairs (Key-Value terms) sorted by their keys in the standard
% order; pairs with equal keys keep their order. Fails when an element is not a pair.
%   keysort([b-1, a-2, b-0], S) S = [a-2, b-1, b-0]
keysort(L, S) :- lists_keyed(L, K), lists_sorted(key, K, S0), lists_unkeyed(S0, S1), lists_same(S1, S).

% pairs_keys_values(?Pairs, ?Keys, ?Values): Pairs is the list of Key-Value terms made
% of Keys and Values element by element.
%   pairs_keys_values([a-1, b-2], K, V)  K = [a, b], V = [1, 2]
%   pairs_keys_values(P, [a, b], [1, 2]) P = [a-1, b-2]
pairs_keys_values(Ps, Ks, Vs) :- novar(Ps), !, lists_pairs_split(Ps, Ks, Vs).
pairs_keys_values(Ps, Ks, Vs) :- lists_pairs_join(Ks, Vs, Ps).

lists_pairs_split([], [], []) :- !.
lists_pairs_split([P|Ps], [K|Ks], [V|Vs]) :- novar(P), lists_pair(P, K, V), lists_pairs_split(Ps, Ks, Vs).

lists_pairs_join([], [], []) :- !.
lists_pairs_join([K|Ks], [V|Vs], [K-V|Ps]) :- lists_pairs_join(Ks, Vs, Ps).

lists_same(X, X).

% lists_pair(?P, ?K, ?V): P is K-V. An expression of three items (a - 1) matches in the
% head; a longer one (a - b - c) is taken apart at its principal operator.
lists_pair(K-V, K, V) :- !.
lists_pair(P, K, V) :- novar(P), P =.. [F, K, V], lists_minus(F).

lists_minus(-).

% Sorting by key works on k(Key, Pair) terms, so that each key is taken out once.
lists_keyed([], []) :- !.
lists_keyed([P|Ps], [k(K, P)|Ks]) :- novar(P), lists_pair(P, K, _), lists_keyed(Ps, Ks).

lists_unkeyed([], []) :- !.
lists_unkeyed([k(_, P)|Ks], [P|Ps]) :- lists_unkeyed(Ks, Ps).

% lists_sorted(+By, +List, -Sorted): By is std (the terms themselves) or key (k(Key, _)
% terms by their keys).
lists_sorted(By, L, S) :- lists_runs(L, By, Runs), lists_merge_all(Runs, By, S).

lists_runs([], _, []) :- !.
lists_runs([A|T], By, Runs) :- lists_runs_from(T, A, By, Runs).

lists_runs_from([], A, _, [[A]]) :- !.
lists_runs_from([B|T], A, By, [Run|Runs]) :- lists_order_of(By, B, A, C), lists_run(C, A, B, Run),
    lists_runs(T, By, Runs).

lists_run(-1, A, B, [B, A]) :- !.
lists_run(_, A, B, [A, B]).

lists_merge_all([], _, []) :- !.
lists_merge_all([R|Rs], By, S) :- lists_merge_round(Rs, R, By, S).

lists_merge_round([], R, _, R) :- !.
lists_merge_round([R2|Rs], R1, By, S) :- lists_merge_pairs([R1, R2|Rs], By, Merged), lists_merge_all(Merged, By, S).

lists_merge_pairs([R1, R2|Rs], By, [M|Ms]) :- !, lists_merge(R1, R2, By, M), lists_merge_pairs(Rs, By, Ms).
lists_merge_pairs(Rs, _, Rs).

% lists_merge(+A, +B, +By, -M): A and B merged; on a tie the element of A comes first.
lists_merge([], B, _, B) :- !.
lists_merge([A|As], Bs, By, M) :- lists_merge_a(Bs, A, As, By, M).

lists_merge_a([], A, As, _, [A|As]) :- !.
lists_merge_a([B|Bs], A, As, By, M) :- lists_order_of(By, B, A, C), lists_merge_step(C, A, As, B, Bs, By, M).

lists_merge_b([], B, Bs, _, [B|Bs]) :- !.
lists_merge_b([A|As], B, Bs, By, M) :- lists_order_of(By, B, A, C), lists_merge_step(C, A, As, B, Bs, By, M).

lists_merge_step(-1, A, As, B, Bs, By, [B|M]) :- !, lists_merge_a(Bs, A, As, By, M).
lists_merge_step(_, A, As, B, Bs, By, [A|M]) :- lists_merge_b(As, B, Bs, By, M).

% lists_order_of(+By, +B, +A, -C): the order of B against A.
lists_order_of(std, B, A, C) :- !, lists_compare(B, A, C).
lists_order_of(key, B, A, C) :- lists_compare_keys(B, A, C).

lists_compare_keys(k(KB, _), k(KA, _), C) :- lists_compare(KB, KA, C).

% lists_unique(+Sorted, -Unique): identical terms dropped. Ties of distinct variables
% may stand apart in a sorted list, so each element is checked against the whole run
% of elements that are equal to it in the order (a run of one for most lists).
lists_unique([], []) :- !.
lists_unique([H|T], [H|U]) :- lists_unique_run(T, [H], U).

lists_unique_run([], _, []) :- !.
lists_unique_run([H|T], [R|Rs], U) :- lists_compare(R, H, C), lists_unique_step(C, H, T, [R|Rs], U).

lists_unique_step(C, H, T, Run, U) :-
    ( C == 0 -> lists_unique_run(T, Run, U)
    ; ( C == 2 -> lists_unique_tie(H, T, Run, U) ; lists_same(U, [H|U1]), lists_unique_run(T, [H], U1) ) ).

lists_unique_tie(H, T, Run, U) :-
    ( lists_identical_in(Run, H) -> lists_unique_run(T, Run, U) ; lists_same(U, [H|U1]), lists_unique_run(T, [H|Run], U1) ).

lists_identical_in([R|Rs], H) :- ( lists_identical(R, H) -> true ; lists_identical_in(Rs, H) ).

% ---------------------------------------------------------------------------------
% findall/3
%
% The solutions are kept in the database while the goal backtracks, and collected with
% factstolist/2 at the end. A term asserted is written out and compiled again, and one
% clause may hold only so many tokens; so each solution is first written as a flat list
% of small items (c(Constant), v(N) for the N-th variable, s(Name, Arity) before the
% arguments of a compound term) and asserted in pieces of at most 40 items, as facts
% lists_found(Items). Each findall/3 call begins with a fact lists_found(m), so that a
% findall inside the goal of another one finds its own solutions after the last mark.
%
% What that costs and where it stops:
% - Every solution compiles at least one clause, and the code of removed clauses stays
%   in the code store: a findall of 100000 numbers holds over 100 MB more.
% - A constant comes back from the text it is written as. Every atom, number and string
%   does, but for atoms that datenow/2 and timenow/2 make of an atom pattern: they may
%   hold any text, and one that does not read as a name comes back as something else
%   (Saturday as a variable, 'a b' as the expression a b, 2027 as a number).
% - A cyclic term cannot be written out; it is not a solution that can be collected.

% findall(?Template, +Goal, ?List): List holds a copy of Template for every solution of
% Goal, in order; [] when Goal has none. Goal is a callable term, not(G), an infix goal
% (X > 1, X is Y * 2, X = Y, ...) or a conjunction of these in parentheses; for any
% other Goal (unbound, a number, ...) the call fails. Disjunctions and if-then-else
% cannot be written as a goal term in this dialect (a term in parentheses keeps only
% its comma-separated parts: (a ; b) is the expression a b, which is refused as a goal):
% put them in a predicate of their own.
%   findall(X, member(X, [1, 2, 3]), L)          L = [1, 2, 3]
%   findall(X-Y, (member(X, [1, 2]), Y is X * X), L)  L = [1-1, 2-4]
findall(T, G, L) :- lists_goal_term(G), assertz(lists_found(m)), lists_findall_run(T, G), factstolist(lists_found/1, Facts),
    lists_found_own(Facts, [], 0, Marks, Pieces, 0, N), lists_found_clear(Marks, N),
    lists_found_items(Pieces, Items), lists_decoded(Items, L0), lists_same(L0, L).

lists_findall_run(T, G) :- lists_goal(G), lists_found_store(T), fail.
lists_findall_run(_, _).

% lists_goal_term(+G): G is a goal term that lists_goal/1 can run.
lists_goal_term(G) :- var(G), !, fail.
lists_goal_term(G) :- lists_group(G, Items), !, lists_goal_terms(Items).
lists_goal_term(G) :- lists_flat(G, Items), !, lists_infix_goal(Items, _).
lists_goal_term(not(G)) :- !, lists_goal_term(G).
lists_goal_term(G) :- atom(G), !.
lists_goal_term(G) :- functor(G, F, _), atom(F), !.

lists_goal_terms([]) :- !.
lists_goal_terms([G|Gs]) :- lists_goal_term(G), lists_goal_terms(Gs).

% lists_goal(+G): runs a goal term, as call/1 does and also for groups, infix goals and
% not/1.
lists_goal(G) :- lists_group(G, Items), !, lists_goal_all(Items).
lists_goal(G) :- lists_flat(G, Items), !, lists_infix_goal(Items, Goal), call(Goal).
lists_goal(not(G)) :- !, not(lists_goal(G)).
lists_goal(G) :- call(G).

lists_goal_all([]) :- !.
lists_goal_all([G|Gs]) :- lists_goal(G), lists_goal_all(Gs).

% lists_infix_goal(+Items, -Goal): the flat items of an expression as a goal: X > 1 is
% the items X, >, 1 and the goal >(X, 1). There must be one infix operator, with an
% expression on each side.
lists_infix_goal(Items, G) :- lists_infix_split(Items, Left, Op, Right), not(lists_infix_split(Right, _, _, _)),
    lists_operand(Left, A), lists_operand(Right, B), G =.. [Op, A, B].

lists_infix_split([X, Op|Right], [X], Op, Right) :- atom(Op), lists_infix(Op), !.
lists_infix_split([X|Items], [X|Left], Op, Right) :- lists_infix_split(Items, Left, Op, Right).

lists_infix(=).
lists_infix(==).
lists_infix(\=).
lists_infix(\==).
lists_infix(<).
lists_infix(=<).
lists_infix(>).
lists_infix(>=).
lists_infix(is).
lists_infix(=..).

% An operand of several items must read as one expression (2 * X, not m(X) X).
lists_operand([X], X) :- !.
lists_operand(Items, S) :- S =.. ['..'|Items], functor(S, F, _), !, not(F == '..').

% lists_group(+T, -Items): T is a parenthesised group of these items.
lists_group(T, Items) :- functor(T, F, _), F == '...', !, T =.. [_|Items].

% lists_flat(+T, -Items): T is an operator expression of these items, in source order.
lists_flat(T, Items) :- novar(T), T =.. [F|Items], F == '..', !.

% The facts of this call: the pieces after the last mark, with the number of marks met
% and the number of pieces.
lists_found_own([], Acc, M, M, Pieces, N, N) :- !, lists_reverse(Acc, [], Pieces).
lists_found_own([lists_found(m)|Fs], _, M0, M, Pieces, _, N) :- !, M1 is M0 + 1,
    lists_found_own(Fs, [], M1, M, Pieces, 0, N).
lists_found_own([lists_found(P)|Fs], Acc, M0, M, Pieces, N0, N) :- N1 is N0 + 1,
    lists_found_own(Fs, [P|Acc], M0, M, Pieces, N1, N).

% The facts of the outermost call go all at once; an inner call takes its own from the
% end.
lists_found_clear(1, _) :- !, retractall(lists_found/1).
lists_found_clear(_, N) :- N1 is N + 1, lists_found_drop(N1).

lists_found_drop(0) :- !.
lists_found_drop(N) :- retractz(lists_found/1), N1 is N - 1, lists_found_drop(N1).

lists_found_items([], []) :- !.
lists_found_items([P|Ps], Items) :- lists_found_items(P, Ps, Items).

lists_found_items([], Ps, Items) :- !, lists_found_items(Ps, Items).
lists_found_items([I|Is], Ps, [I|Items]) :- lists_found_items(Is, Ps, Items).

% One solution: its items and the end item e, asserted 40 items at a time.
lists_found_store(T) :- lists_encode(T, vt(0, []), _, Items, [e]), lists_found_pieces(Items).

lists_found_pieces([]) :- !.
lists_found_pieces(Items) :- lists_found_piece(40, Items, Piece, Rest), assertz(lists_found(Piece)),
    lists_found_pieces(Rest).

lists_found_piece(0, Rest, [], Rest) :- !.
lists_found_piece(_, [], [], []) :- !.
lists_found_piece(N, [I|Is], [I|Piece], Rest) :- N1 is N - 1, lists_found_piece(N1, Is, Piece, Rest).

% lists_encode(+T, +Vars0, -Vars, -Items0, ?Items): T as the items Items0 up to Items.
% Vars is vt(Count, Seen) with the variables met so far, the newest first.
lists_encode(T, V0, V, [v(K)|I], I) :- var(T), !, lists_variable(V0, T, V, K).
lists_encode([], V, V, [c([])|I], I) :- !.
lists_encode([H|T], V0, V, [s('.', 2)|I1], I) :- !, lists_encode(H, V0, V1, I1, I2), lists_encode(T, V1, V, I2, I).
lists_encode(T, V, V, [c(T)|I], I) :- lists_constant(T), !.
lists_encode(T, V0, V, [s(F, N)|I1], I) :- lists_view(T, F, Args), !, lists_length(Args, 0, N),
    lists_encode_each(Args, V0, V, I1, I).
lists_encode(T, V0, V, [t(T, Ks)|I], I) :- lists_variables_of(T, Vs), lists_variable_each(Vs, V0, V, Ks).

lists_encode_each([], V, V, I, I) :- !.
lists_encode_each([A|As], V0, V, I0, I) :- lists_encode(A, V0, V1, I0, I1), lists_encode_each(As, V1, V, I1, I).

lists_constant(T) :- number(T), !.
lists_constant(T) :- atom(T), !.
lists_constant(T) :- isQuote(T, _).

% lists_view(+T, -Name, -Args): a compound term that =.. builds back from [Name|Args]:
% an operator expression by its flat items ('..'), a group by its items ('...'), a
% structure by its own name unless that name is an operator, which =.. would turn into
% an expression (such a structure is kept whole, as t(T, VariableNumbers)).
lists_view(T, '..', Items) :- lists_flat(T, Items), !.
lists_view(T, '...', Items) :- lists_group(T, Items), !.
lists_view(T, F, Args) :- T =.. [F|Args], atom(F), B =.. [F|Args], not(lists_flat(B, _)).

lists_variable(vt(N, Seen), X, vt(N, Seen), K) :- lists_seen(Seen, X, N, K), !.
lists_variable(vt(N, Seen), X, vt(K, [X|Seen]), K) :- K is N + 1.

lists_seen([Y|_], X, K, K) :- X == Y, !.
lists_seen([_|Ys], X, N, K) :- N1 is N - 1, lists_seen(Ys, X, N1, K).

lists_variable_each([], V, V, []) :- !.
lists_variable_each([X|Xs], V0, V, [K|Ks]) :- lists_variable(V0, X, V1, K), lists_variable_each(Xs, V1, V, Ks).

% lists_variables_of(+T, -Vs): the distinct variables of T, in the order met.
lists_variables_of(T, Vs) :- lists_collect(T, [], Rev), lists_reverse(Rev, [], Vs).

lists_collect(T, Acc, Acc) :- var(T), lists_seen(Acc, T, 0, _), !.
lists_collect(T, Acc, [T|Acc]) :- var(T), !.
lists_collect([H|T], Acc0, Acc) :- !, lists_collect(H, Acc0, Acc1), lists_collect(T, Acc1, Acc).
lists_collect(T, Acc, Acc) :- lists_constant(T), !.
lists_collect([], Acc, Acc) :- !.
lists_collect(T, Acc0, Acc) :- lists_arguments(T, Args), lists_collect_each(Args, Acc0, Acc).

lists_collect_each([], Acc, Acc) :- !.
lists_collect_each([A|As], Acc0, Acc) :- lists_collect(A, Acc0, Acc1), lists_collect_each(As, Acc1, Acc).

lists_arguments(T, Items) :- lists_flat(T, Items), !.
lists_arguments(T, Items) :- lists_group(T, Items), !.
lists_arguments(T, Args) :- T =.. [_|Args], !.

% lists_decode(+Items0, -Items, +Vars, -T): the term whose items begin Items0. Vars is
% a partial list whose N-th element stands for v(N).
lists_decode([v(K)|I], I, Vs, T) :- !, lists_open_nth(K, Vs, T).
lists_decode([c(X)|I], I, _, X) :- !.
lists_decode([s(F, 2)|I0], I, Vs, [H|T]) :- F == '.', !, lists_decode(I0, I1, Vs, H), lists_decode(I1, I, Vs, T).
lists_decode([s(F, N)|I0], I, Vs, T) :- !, lists_decode_each(N, I0, I, Vs, Args), T =.. [F|Args].
lists_decode([t(T, Ks)|I], I, Vs, T) :- lists_variables_of(T, Xs), lists_bind(Xs, Ks, Vs).

lists_decode_each(0, I, I, _, []) :- !.
lists_decode_each(N, I0, I, Vs, [A|As]) :- lists_decode(I0, I1, Vs, A), N1 is N - 1,
    lists_decode_each(N1, I1, I, Vs, As).

lists_decoded(Items, L) :- lists_decode_all(Items, L), !.

lists_decode_all([], []) :- !.
lists_decode_all([I|Is], [T|Ts]) :- lists_decode([I|Is], [e|Rest], _, T), lists_decode_all(Rest, Ts).

lists_open_nth(1, [X|_], X) :- !.
lists_open_nth(K, [_|T], X) :- K1 is K - 1, lists_open_nth(K1, T, X).

lists_bind([], [], _) :- !.
lists_bind([X|Xs], [K|Ks], Vs) :- lists_open_nth(K, Vs, X), lists_bind(Xs, Ks, Vs).
