% goal: X = f(X)
% exit: 1
% A cyclic binding is written as recursive_occurrence_error and reported as a no answer.
