% goal: X = [a, b|T]
% A list with an unbound tail is a proper answer: the query exits with 0.
