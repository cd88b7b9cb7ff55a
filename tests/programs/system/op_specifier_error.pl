% exit: 2
% A type that is not one of fx, fy, xf, yf, xfx, xfy, yfx, yfy is a run-time error.
main :- op(200, xy, foo), print('not reached'), nl.
