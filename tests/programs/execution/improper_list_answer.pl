% goal: X = [a|b]
% exit: 1
% The query succeeds, but its answer cannot be written (the list tail is not a list):
% it is reported as a no answer.
