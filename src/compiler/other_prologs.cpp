// The names of other Prologs that Vek lacks, and what to use instead.
#include "compiler/other_prologs.h"

#include "store/names.h"

namespace vek::compiler {

namespace {

// Goes into the library field of the rows whose exact name and arity this file defines; rows that
// leave the field out keep the empty default. The path is also spelled out inside the advice texts
// that mention the file, so a move of the file means changing those strings too.
constexpr std::string_view kLists = "lib/lists.pl";
// Advice completes the sentence "NAME/N is not a Vek built-in; ...", so it starts without a
// capital of its own and has no final period. "It" stands for that very NAME/N: append/3 may use
// this text, append/2 may not. Each row with this text also sets library to kLists, and the two
// must stay together.
constexpr std::string_view kInLists = "lib/lists.pl defines it: give that file to vekc with the program";
// For list predicates with no library entry of the same name and arity, such as delete/3 or
// append/2, so their rows leave library empty. The pieces of the literal are joined without
// anything in between, so the blank at the end of a piece is what keeps two words apart.
constexpr std::string_view kListsAlike =
    "lib/lists.pl has the common list predicates; give it to vekc with the program, or define this one "
    "in the program";
// For sort/4, predsort/3 and list_to_set/2, which have to be rebuilt on the simpler sorts named
// here. sort/2 and keysort/2 themselves have rows with kInLists, since there the file gives the
// very predicate.
constexpr std::string_view kSorting =
    "lib/lists.pl has msort/2, sort/2 and keysort/2: give that file to vekc with the program";
// The counterpart of kLists for the text predicates: set as library only where name and arity
// match exactly. atom_concat/3 leaves it out, because its advice names a different predicate,
// string_concat/3.
constexpr std::string_view kStrings = "lib/strings.pl";
// Paired with library = kStrings in each row that uses it, in the same way as kInLists with
// kLists. A row that gets this text without the library field would tell the user one thing and
// the caller of the lookup another.
constexpr std::string_view kInStrings = "lib/strings.pl defines it: give that file to vekc with the program";
// For sub_atom/5, sub_string/5 and term_to_atom/2, which have no single replacement: the text
// lists what the file offers and lets the user choose. The list is only a sample, hence the dots,
// but a predicate named here has to exist in the file with that arity.
constexpr std::string_view kTexts =
    "lib/strings.pl has the text predicates (string_length/2, string_concat/3, split_string/4, "
    "string_upper/2, number_string/2, ...): give that file to vekc with the program";
// Shared by atom_codes/2, atom_chars/2, number_codes/2 and number_chars/2. It names both ways
// because name/2 and ordchr/2 need no library, while string_codes/2 works only when the strings
// file is compiled in.
constexpr std::string_view kCharacters =
    "use name/2 for the characters of a text and ordchr/2 for their codes, or string_codes/2 of "
    "lib/strings.pl";
// Used for opening, closing and redirecting output, and for the forms of output predicates that
// take a stream as an extra argument. The arity decides: write/1 is told to use print/1, while
// write/2 gets this text; format/1 and format/2 have their own advice, and format/3 comes here.
constexpr std::string_view kNoStreams =
    "Vek has no streams: print/N writes, nl/0 ends the line, and bringUpDepot/1 with dumpDepot2File/3 "
    "sends what is printed to a file";
// Shared by the rows under "Input", from read/1 to seen/0. No goal can replace them one for one,
// so the text points to the way data can come in instead, as facts from a markup file.
constexpr std::string_view kNoInput =
    "Vek reads no input at run time; loadXML2Prolog/3 turns a markup file into facts";
// For findall/4, bagof/3, setof/3 and aggregate_all/3, which collect solutions in ways that
// findall/3 does not cover by itself. findall/3 has a separate row with library set, so a program
// that calls it is sent straight to the file.
constexpr std::string_view kSolutions =
    "lib/lists.pl has findall/3 (give that file to vekc with the program), and factstolist/2 gives the "
    "facts of a predicate";
// For dynamic, discontiguous, multifile and table. Dropping the directive is sound advice because
// a call to a predicate without clauses just fails; if such a call became an error, this text
// would have to change with it.
constexpr std::string_view kNoDeclarations =
    "Vek needs no declarations (a predicate without clauses fails when called): drop the directive";
// Stands in for global variables, the recorded database and flag/3. The order in the text matters:
// assertz adds at the end, so without the retractall first the old fact would stay and be found
// before the new one.
constexpr std::string_view kGlobalValue = "keep the value in a fact: retractall(Name/Arity), then assertz the new one";
// Used by exactly the rows that set loadsCode, and a new loading predicate needs both. The flag
// tells callers that the program may count on predicates the compiler never sees; the text tells
// the user to hand over those sources as well.
constexpr std::string_view kNoLoading =
    "Vek loads no source at run time: give every source file to vekc (or vek) together";
// For maplist, foldl, include/3 and exclude/3, which call a goal with extra arguments added.
// call/2 to call/8 have a shorter text, as they need no recursion over a list. include/1 is a
// different predicate and stands with the loading rows.
constexpr std::string_view kApplyGoal =
    "Vek has call/1 only: build each goal with =.. and run it with call/1, in a recursion of the "
    "program's own";

// Sorted by theme; lookups scan the whole table.
constexpr OtherPrologName kRows[] = {
    // Output.
    {.name = "write", .minArity = 1, .maxArity = 1, .advice = "use print/1"},
    {.name = "writeq", .minArity = 1, .maxArity = 1, .advice = "use print/1"},
    {.name = "write_canonical", .minArity = 1, .maxArity = 1, .advice = "use print/1"},
    {.name = "write_term", .minArity = 2, .maxArity = 2, .advice = "use print/1"},
    {.name = "writeln", .minArity = 1, .maxArity = 1, .advice = "use print(X), nl"},
    {.name = "format", .minArity = 1, .maxArity = 2, .advice = "use print/N with the pieces in order, and nl/0"},
    {.name = "put_char", .minArity = 1, .maxArity = 1, .advice = "use print/1"},
    {.name = "tab", .minArity = 1, .maxArity = 1, .advice = "print the blanks with print/1"},
    {.name = "nl", .minArity = 1, .maxArity = 1, .advice = kNoStreams},
    {.name = "write", .minArity = 2, .maxArity = 2, .advice = kNoStreams},
    {.name = "writeln", .minArity = 2, .maxArity = 2, .advice = kNoStreams},
    {.name = "writeq", .minArity = 2, .maxArity = 2, .advice = kNoStreams},
    {.name = "format", .minArity = 3, .maxArity = 3, .advice = kNoStreams},
    {.name = "write_term", .minArity = 3, .maxArity = 3, .advice = kNoStreams},
    {.name = "open", .minArity = 3, .maxArity = 4, .advice = kNoStreams},
    {.name = "close", .minArity = 1, .maxArity = 2, .advice = kNoStreams},
    {.name = "tell", .minArity = 1, .maxArity = 1, .advice = kNoStreams},
    {.name = "told", .minArity = 0, .maxArity = 0, .advice = kNoStreams},
    {.name = "with_output_to", .minArity = 2, .maxArity = 2, .advice = kNoStreams},
    {.name = "listing", .minArity = 0, .maxArity = 1, .advice = "vekc --listing prints the compiled code"},
    {.name = "portray_clause", .minArity = 1, .maxArity = 1, .advice = "use print/1"},
    // Input.
    {.name = "read", .minArity = 1, .maxArity = 2, .advice = kNoInput},
    {.name = "read_term", .minArity = 2, .maxArity = 3, .advice = kNoInput},
    {.name = "get_char", .minArity = 1, .maxArity = 2, .advice = kNoInput},
    {.name = "read_line_to_string", .minArity = 2, .maxArity = 2, .advice = kNoInput},
    {.name = "see", .minArity = 1, .maxArity = 1, .advice = kNoInput},
    {.name = "seen", .minArity = 0, .maxArity = 0, .advice = kNoInput},
    // Control.
    {.name = "once", .minArity = 1, .maxArity = 1, .advice = "use a group that keeps the first solution: (Goal -> true)"},
    {.name = "ignore", .minArity = 1, .maxArity = 1, .advice = "use (Goal -> true ; true)"},
    {.name = "forall", .minArity = 2, .maxArity = 2, .advice = "use not((Condition, not(Action)))"},
    {.name = "call", .minArity = 2, .maxArity = 8, .advice = "build the goal with =.. and run it with call/1"},
    {.name = "catch", .minArity = 3, .maxArity = 3, .advice = "Vek has no exceptions: a goal fails, or an error ends the run with its message"},
    {.name = "throw", .minArity = 1, .maxArity = 1, .advice = "Vek has no exceptions: a goal fails, or an error ends the run with its message"},
    {.name = "false", .minArity = 0, .maxArity = 0, .advice = "use fail"},
    {.name = "halt", .minArity = 1, .maxArity = 1, .advice = "use halt/0"},
    {.name = "between", .minArity = 3, .maxArity = 3, .advice = "define it in the program as a recursive generator"},
    {.name = "succ", .minArity = 2, .maxArity = 2, .advice = "use is/2"},
    {.name = "plus", .minArity = 3, .maxArity = 3, .advice = "use is/2"},
    {.name = "findall", .minArity = 3, .maxArity = 3, .advice = kInLists, .library = kLists},
    {.name = "findall", .minArity = 4, .maxArity = 4, .advice = kSolutions},
    {.name = "bagof", .minArity = 3, .maxArity = 3, .advice = kSolutions},
    {.name = "setof", .minArity = 3, .maxArity = 3, .advice = kSolutions},
    {.name = "aggregate_all", .minArity = 3, .maxArity = 3, .advice = kSolutions},
    // Type tests.
    {.name = "nonvar", .minArity = 1, .maxArity = 1, .advice = "use novar/1"},
    {.name = "compound", .minArity = 1, .maxArity = 1, .advice = "test with functor/3: functor(T, _, A), A > 0"},
    {.name = "is_list", .minArity = 1, .maxArity = 1, .advice = "match [] and [_|_] in clause heads"},
    {.name = "float", .minArity = 1, .maxArity = 1, .advice = "use number/1, and integer/1 for whole numbers"},
    {.name = "string", .minArity = 1, .maxArity = 1, .advice = "use isQuote/2, which tells single- from double-quoted strings"},
    // Atoms, numbers and texts.
    {.name = "atom_codes", .minArity = 2, .maxArity = 2, .advice = kCharacters},
    {.name = "atom_chars", .minArity = 2, .maxArity = 2, .advice = kCharacters},
    {.name = "number_codes", .minArity = 2, .maxArity = 2, .advice = kCharacters},
    {.name = "number_chars", .minArity = 2, .maxArity = 2, .advice = kCharacters},
    {.name = "char_code", .minArity = 2, .maxArity = 2, .advice = "use ordchr/2"},
    {.name = "atom_number", .minArity = 2, .maxArity = 2, .advice = kInStrings, .library = kStrings},
    {.name = "atom_length", .minArity = 2, .maxArity = 2, .advice = kInStrings, .library = kStrings},
    {.name = "string_length", .minArity = 2, .maxArity = 2, .advice = kInStrings, .library = kStrings},
    {.name = "atom_concat", .minArity = 3, .maxArity = 3, .advice = "lib/strings.pl has string_concat/3: give that file to vekc with the program"},
    {.name = "string_concat", .minArity = 3, .maxArity = 3, .advice = kInStrings, .library = kStrings},
    {.name = "atomic_list_concat", .minArity = 2, .maxArity = 3, .advice = kInStrings, .library = kStrings},
    {.name = "split_string", .minArity = 4, .maxArity = 4, .advice = kInStrings, .library = kStrings},
    {.name = "sub_atom", .minArity = 5, .maxArity = 5, .advice = kTexts},
    {.name = "sub_string", .minArity = 5, .maxArity = 5, .advice = kTexts},
    {.name = "upcase_atom", .minArity = 2, .maxArity = 2, .advice = "lib/strings.pl has string_upper/2: give that file to vekc with the program"},
    {.name = "downcase_atom", .minArity = 2, .maxArity = 2, .advice = "lib/strings.pl has string_lower/2: give that file to vekc with the program"},
    {.name = "string_upper", .minArity = 2, .maxArity = 2, .advice = kInStrings, .library = kStrings},
    {.name = "string_lower", .minArity = 2, .maxArity = 2, .advice = kInStrings, .library = kStrings},
    {.name = "atom_string", .minArity = 2, .maxArity = 2, .advice = kInStrings, .library = kStrings},
    {.name = "number_string", .minArity = 2, .maxArity = 2, .advice = kInStrings, .library = kStrings},
    {.name = "string_chars", .minArity = 2, .maxArity = 2, .advice = "lib/strings.pl has string_codes/2: give that file to vekc with the program"},
    {.name = "string_codes", .minArity = 2, .maxArity = 2, .advice = kInStrings, .library = kStrings},
    {.name = "string_to_atom", .minArity = 2, .maxArity = 2, .advice = "lib/strings.pl has atom_string/2: give that file to vekc with the program"},
    {.name = "term_to_atom", .minArity = 2, .maxArity = 2, .advice = kTexts},
    {.name = "compare", .minArity = 3, .maxArity = 3, .advice = kInLists, .library = kLists},
    // Lists.
    {.name = "append", .minArity = 3, .maxArity = 3, .advice = kInLists, .library = kLists},
    {.name = "member", .minArity = 2, .maxArity = 2, .advice = kInLists, .library = kLists},
    {.name = "memberchk", .minArity = 2, .maxArity = 2, .advice = kInLists, .library = kLists},
    {.name = "length", .minArity = 2, .maxArity = 2, .advice = kInLists, .library = kLists},
    {.name = "reverse", .minArity = 2, .maxArity = 2, .advice = kInLists, .library = kLists},
    {.name = "nth0", .minArity = 3, .maxArity = 3, .advice = kInLists, .library = kLists},
    {.name = "nth1", .minArity = 3, .maxArity = 3, .advice = kInLists, .library = kLists},
    {.name = "last", .minArity = 2, .maxArity = 2, .advice = kInLists, .library = kLists},
    {.name = "sum_list", .minArity = 2, .maxArity = 2, .advice = kInLists, .library = kLists},
    {.name = "max_list", .minArity = 2, .maxArity = 2, .advice = kInLists, .library = kLists},
    {.name = "min_list", .minArity = 2, .maxArity = 2, .advice = kInLists, .library = kLists},
    {.name = "msort", .minArity = 2, .maxArity = 2, .advice = kInLists, .library = kLists},
    {.name = "sumlist", .minArity = 2, .maxArity = 2, .advice = "lib/lists.pl has sum_list/2: give that file to vekc with the program"},
    {.name = "sort", .minArity = 2, .maxArity = 2, .advice = kInLists, .library = kLists},
    {.name = "keysort", .minArity = 2, .maxArity = 2, .advice = kInLists, .library = kLists},
    {.name = "pairs_keys_values", .minArity = 3, .maxArity = 3, .advice = kInLists, .library = kLists},
    {.name = "sort", .minArity = 4, .maxArity = 4, .advice = kSorting},
    {.name = "predsort", .minArity = 3, .maxArity = 3, .advice = kSorting},
    {.name = "list_to_set", .minArity = 2, .maxArity = 2, .advice = kSorting},
    {.name = "append", .minArity = 2, .maxArity = 2, .advice = kListsAlike},
    {.name = "delete", .minArity = 3, .maxArity = 3, .advice = kListsAlike},
    {.name = "select", .minArity = 3, .maxArity = 3, .advice = kListsAlike},
    {.name = "subtract", .minArity = 3, .maxArity = 3, .advice = kListsAlike},
    {.name = "permutation", .minArity = 2, .maxArity = 2, .advice = kListsAlike},
    {.name = "flatten", .minArity = 2, .maxArity = 2, .advice = kListsAlike},
    {.name = "numlist", .minArity = 3, .maxArity = 3, .advice = kListsAlike},
    {.name = "maplist", .minArity = 2, .maxArity = 7, .advice = kApplyGoal},
    {.name = "foldl", .minArity = 4, .maxArity = 6, .advice = kApplyGoal},
    {.name = "include", .minArity = 3, .maxArity = 3, .advice = kApplyGoal},
    {.name = "exclude", .minArity = 3, .maxArity = 3, .advice = kApplyGoal},
    // The database.
    {.name = "abolish", .minArity = 2, .maxArity = 2, .advice = "use abolish/1 with Name/Arity"},
    {.name = "clause", .minArity = 2, .maxArity = 2, .advice = "Vek cannot read clauses back; factstolist/2 gives the facts of a predicate"},
    {.name = "dynamic", .minArity = 1, .maxArity = 1, .advice = kNoDeclarations},
    {.name = "discontiguous", .minArity = 1, .maxArity = 1, .advice = kNoDeclarations},
    {.name = "multifile", .minArity = 1, .maxArity = 1, .advice = kNoDeclarations},
    {.name = "table", .minArity = 1, .maxArity = 1, .advice = kNoDeclarations},
    {.name = "module", .minArity = 2, .maxArity = 2, .advice = "Vek has no modules: every predicate is seen everywhere"},
    {.name = "set_prolog_flag", .minArity = 2, .maxArity = 2, .advice = "Vek has no flags: drop the directive"},
    {.name = "initialization", .minArity = 1, .maxArity = 2, .advice = "write the goal as a directive after the clauses it needs: :- Goal. runs as soon as it is read"},
    {.name = "nb_getval", .minArity = 2, .maxArity = 2, .advice = kGlobalValue},
    {.name = "nb_setval", .minArity = 2, .maxArity = 2, .advice = kGlobalValue},
    {.name = "b_getval", .minArity = 2, .maxArity = 2, .advice = kGlobalValue},
    {.name = "b_setval", .minArity = 2, .maxArity = 2, .advice = kGlobalValue},
    {.name = "recorda", .minArity = 2, .maxArity = 3, .advice = kGlobalValue},
    {.name = "recordz", .minArity = 2, .maxArity = 3, .advice = kGlobalValue},
    {.name = "recorded", .minArity = 2, .maxArity = 3, .advice = kGlobalValue},
    {.name = "flag", .minArity = 3, .maxArity = 3, .advice = kGlobalValue},
    // Files, the system, time and chance.
    {.name = "exists_file", .minArity = 1, .maxArity = 1, .advice = "use system(fileExists(Path)), Path a quoted text"},
    {.name = "exists_directory", .minArity = 1, .maxArity = 1, .advice = "use system(dirExists(Path)), Path a quoted text"},
    {.name = "make_directory", .minArity = 1, .maxArity = 1, .advice = "use system(makeDir(Path)), Path a quoted text"},
    {.name = "rename_file", .minArity = 2, .maxArity = 2, .advice = "use system(renameFile(Old, New)), both quoted texts"},
    {.name = "working_directory", .minArity = 2, .maxArity = 2, .advice = "use system(getDir(D)) to read the current directory and system(changeDir(Path)) to change it"},
    {.name = "shell", .minArity = 1, .maxArity = 2, .advice = "Vek runs no commands; system/1 has the file and directory commands"},
    {.name = "get_time", .minArity = 1, .maxArity = 1, .advice = "use datenow/2 and timenow/2"},
    {.name = "random_between", .minArity = 3, .maxArity = 3, .advice = "use random/3: random(Low, High, R) gives a whole number from Low to High - 1"},
    // Loading source text.
    {.name = "consult", .minArity = 1, .maxArity = 1, .advice = kNoLoading, .loadsCode = true},
    {.name = "reconsult", .minArity = 1, .maxArity = 1, .advice = kNoLoading, .loadsCode = true},
    {.name = "ensure_loaded", .minArity = 1, .maxArity = 1, .advice = kNoLoading, .loadsCode = true},
    {.name = "load_files", .minArity = 1, .maxArity = 2, .advice = kNoLoading, .loadsCode = true},
    {.name = "use_module", .minArity = 1, .maxArity = 2, .advice = kNoLoading, .loadsCode = true},
    {.name = "include", .minArity = 1, .maxArity = 1, .advice = kNoLoading, .loadsCode = true},
};

}  // namespace

// Returns the first row whose arity range, both ends included, holds the arity and whose name
// matches. One name may have several rows: findall/3 finds the row with a library, findall/4 the
// one with kSolutions, findall/2 none. The ranges of equal names do not overlap, so row order has
// no effect; a new row that overlaps an earlier one would be hidden by it. The pointer leads into
// the constant table, so it stays valid for the whole run and must not be freed.
const OtherPrologName* findOtherPrologName(std::string_view name, int arity) {
    // The loop variable has to be a reference: its address is returned, and a copy would be gone
    // by then. The arity is tested first, so names are compared only where the range fits.
    // SameName gives 0 for a match, like a three-way comparison. For format with arity 3, the row
    // for 1 to 2 is passed over and the later row for 3 is returned.
    for (const OtherPrologName& row : kRows)
        if (arity >= row.minArity && arity <= row.maxArity && store::SameName(row.name, name) == 0) return &row;
    // An ordinary result, not an error: the name is unknown here, or known only with other
    // arities, as with halt/0, where the table has just halt/1. Callers must test for it before
    // they read the advice.
    return nullptr;
}

// A view of the table itself, without a copy. The length comes from the array type, so a new row
// is included with no count to update, and the rows come in the order they are written, by theme
// and not by name.
std::span<const OtherPrologName> otherPrologNames() {
    return kRows;
}

}  // namespace vek::compiler
