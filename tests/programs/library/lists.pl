% load: lists.pl
% The list predicates of lib/lists.pl: every solution of each case in order, or "no".
% Generators (append/3 and member/2 with unbound arguments, nth0/3 and nth1/3 with an
% unbound index, length/2 with both unbound) enumerate on backtracking; the others give
% one answer. Names compare without regard to letter case, and a quoted text is a
% string, which does not unify with the atom of the same letters.

% case(Label, Template, Goal): Goal's solutions, each shown as Template.
case('append([a, b], [c], L)', L, append([a, b], [c], L)).
case('append([], [], L)', L, append([], [], L)).
case('append(X, Y, [1, 2])', X/Y, append(X, Y, [1, 2])).
case('append(X, [c], [a, b, c])', X, append(X, [c], [a, b, c])).
case('append([a|T], [z], [a, b, z])', T, append([a|T], [z], [a, b, z])).
case('append([a], [b], [a, c])', x, append([a], [b], [a, c])).
case('aPPend([1], [2], L)', L, aPPend([1], [2], L)).
case('member(X, [a, b, c])', X, member(X, [a, b, c])).
case('member(a, [a, b, a])', yes, member(a, [a, b, a])).
case('member(d, [a, b])', yes, member(d, [a, b])).
case('member(X, [])', X, member(X, [])).
case('member(''a'', [a])', yes, member('a', [a])).
case('member("b", [''b''])', yes, member("b", ['b'])).
case('memberchk(b-V, [a-1, b-2, b-3])', V, memberchk(b-V, [a-1, b-2, b-3])).
case('memberchk(X, [a, b])', X, memberchk(X, [a, b])).
case('memberchk(z, [a])', yes, memberchk(z, [a])).
case('length([a, b, c], N)', N, length([a, b, c], N)).
case('length([], N)', N, length([], N)).
case('length(L, 2)', L, length_filled(L, 2)).
case('length([a|T], 3)', T, length_tail(T)).
case('length(L, N) up to N = 2', N, length_upto(2, N)).
case('length([a, b], 2)', yes, length([a, b], 2)).
case('length([a, b], 3)', yes, length([a, b], 3)).
case('length(L, -1)', L, length(L, -1)).
case('length(L, a)', L, length(L, a)).
case('lEnGtH([x], N)', N, lEnGtH([x], N)).
case('reverse([1, 2, 3], R)', R, reverse([1, 2, 3], R)).
case('reverse([], R)', R, reverse([], R)).
case('reverse([1, 2], [2, 1])', yes, reverse([1, 2], [2, 1])).
case('reverse([1, 2], [1, 2])', yes, reverse([1, 2], [1, 2])).
case('nth0(1, [a, b, c], E)', E, nth0(1, [a, b, c], E)).
case('nth0(0, [a, b, c], E)', E, nth0(0, [a, b, c], E)).
case('nth0(3, [a, b, c], E)', E, nth0(3, [a, b, c], E)).
case('nth0(-1, [a, b, c], E)', E, nth0(-1, [a, b, c], E)).
case('nth0(I, [a, b], E)', I/E, nth0(I, [a, b], E)).
case('nth0(I, [a, b, a], a)', I, nth0(I, [a, b, a], a)).
case('nth0(a, [a], E)', E, nth0(a, [a], E)).
case('nth1(1, [a, b, c], E)', E, nth1(1, [a, b, c], E)).
case('nth1(3, [a, b, c], E)', E, nth1(3, [a, b, c], E)).
case('nth1(0, [a, b, c], E)', E, nth1(0, [a, b, c], E)).
case('nth1(I, [a, b], E)', I/E, nth1(I, [a, b], E)).
case('last([a, b, c], X)', X, last([a, b, c], X)).
case('last([a], X)', X, last([a], X)).
case('last([], X)', X, last([], X)).
case('sum_list([1, 2.5, 3], S)', S, sum_list([1, 2.5, 3], S)).
case('sum_list([], S)', S, sum_list([], S)).
case('sum_list([-1, -2], S)', S, sum_list([-1, -2], S)).
case('sum_list([1, a], S)', S, sum_list([1, a], S)).
case('sum_list([X, 5], S) with X is -3', S, sum_signed(S)).
case('max_list([3, 7, 2], M)', M, max_list([3, 7, 2], M)).
case('max_list([-5], M)', M, max_list([-5], M)).
case('max_list([2, 2.0], M)', M, max_list([2, 2.0], M)).
case('max_list([1, x], M)', M, max_list([1, x], M)).
case('max_list([], M)', M, max_list([], M)).
case('min_list([3, 7, 2], M)', M, min_list([3, 7, 2], M)).
case('min_list([x, 1], M)', M, min_list([x, 1], M)).
case('min_list([], M)', M, min_list([], M)).

% length(L, N) binds L to a list of N fresh variables; they are bound here so that the
% answer does not show variable numbers.
length_filled(L, N) :- length(L, N), number_each(L, 1).

number_each([], _).
number_each([X|Xs], N) :- X is N + 0, N1 is N + 1, number_each(Xs, N1).

length_tail(T) :- length([a|T], 3), number_each(T, 1).

% The lengths that length(L, N) gives for an unbound L, up to Max. The cut stands in a
% clause of its own: a clause entered first from a branch of ; would cut the ; as well.
length_upto(Max, N) :- lengths_upto(Max, N).

lengths_upto(Max, N) :- length(L, N), number_each(L, 1), ( N >= Max -> ! ; true ).

% A negative number computed by is is held as a sign and a number.
sum_signed(S) :- X is -3, sum_list([X, 5], S).

% Each goal runs first in a branch of ; (through call/1): a cut in an exported library
% predicate of one clause would cut the ; too, and the line would lose its end.
show(Label, T, G) :- print(Label, ' ->'), ( no_solution(G) -> print(' no') ; ( call(G), print(' ', T), fail ; true ) ), nl.

no_solution(G) :- not(call(G)).

% Long lists: the loops run in constant space, and the results are checked, not printed.
numbers(N, N, [N]) :- !.
numbers(I, N, [I|T]) :- I1 is I + 1, numbers(I1, N, T).

long :- numbers(1, 50000, L), length(L, N), sum_list(L, S), reverse(L, R), last(R, First), nth1(50000, L, E),
    max_list(L, Max), min_list(R, Min), append(L, [end], L2), last(L2, End),
    print('50000 numbers: length ', N, ', sum ', S, ', last of reverse ', First, ', nth1 ', E, ', max ', Max,
          ', min ', Min, ', appended ', End), nl.

main :- ( case(L, T, G), show(L, T, G), fail ; true ), long.
