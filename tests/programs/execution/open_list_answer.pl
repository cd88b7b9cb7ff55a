% goal: X = [a, b|T]
% A list with an unbound tail is a proper answer: the query exits with 0. With two answer
% variables, each binding line also puts a line break into the printed text.
