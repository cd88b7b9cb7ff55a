% goal: n(4)
% exit: 1
% A query without solutions gives one no answer: the runner exits with 1.
n(1).
