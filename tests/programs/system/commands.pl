% system/1 in the program's scratch directory: directories, existence tests, the
% current directory and renaming. Paths are strings; "\" separates path parts too.
try(Label, Command) :-
    ( system(Command) -> print(Label, ' succeeds') ; print(Label, ' fails') ), nl.
same(A, B) :- compareStr(yes, A, B, 0).

main :-
    try('makeDir(''a/b'') before a exists', makeDir('a/b')),
    try('makeDir(''a'')', makeDir('a')),
    try('makeDir(''a'') again', makeDir('a')),
    try('makeDir("a\b") with a backslash', makeDir("a\b")),
    try('dirExists(''a/b'')', dirExists('a/b')),
    try('dirExists(''note.txt'')', dirExists('note.txt')),
    try('fileExists(''note.txt'')', fileExists('note.txt')),
    try('fileExists(''a'')', fileExists('a')),
    try('fileExists(note) with an atom', fileExists(note)),
    system(getDir(Start)), isQuote(Start, K), print('getDir gives a string of kind ', K), nl,
    try('getDir with a bound argument', getDir('x')),
    try('changedir(''a'') in lower case', changedir('a')),
    system(getDir(Inside)),
    ( same(Start, Inside) -> true ; print('the current directory changed'), nl ),
    try('changeDir(''b'')', changeDir('b')),
    try('selectDir(''..\..'')', selectDir('..\..')),
    system(getDir(Back)),
    ( same(Start, Back) -> print('back in the start directory'), nl ; true ),
    try('changeDir(''note.txt'')', changeDir('note.txt')),
    try('changeDir(''missing'')', changeDir('missing')),
    try('renameFile(''note.txt'', ''a/b/moved.txt'')', renameFile('note.txt', 'a/b/moved.txt')),
    try('fileExists(''a\b\moved.txt'')', fileExists('a\b\moved.txt')),
    try('fileExists(''note.txt'') after the move', fileExists('note.txt')),
    try('renameFile of a missing file', renameFile('note.txt', 'other.txt')),
    try('renameFile onto an existing file', renameFile('a/b/moved.txt', 'commands.pl')),
    try('foo(''x'')', foo('x')),
    try('renameFile with one argument', renameFile('a')),
    ( system(getDir) -> true ; print('a command that is not a structure fails'), nl ).
