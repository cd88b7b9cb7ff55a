// The README's examples, run: each program with the goal and the output shown after it,
// the examples of the built-in table, the toplevel transcripts and the requests to
// vek.cgi. An example whose shown output is not what the binaries give fails here.
//
// README.md marks its examples with HTML comments, which it does not show:
//
//   ```prolog                 a program
//   <!-- vek ARGS: GOAL -->   runs vek ARGS PROGRAM -g GOAL, PROGRAM being the nearest
//                             program above; ARGS are options and library files
//   ```text                   what it writes on standard output (its CR LF line ends
//                             shown as line breaks)
//   ```text stderr            optional: what it writes on standard error; without this
//                             block it must write nothing there
//
//   <!-- vek.cgi LIBS -->     the nearest program above, compiled with vekc (after the
//   ```sh                     library files LIBS) into the image that the curl command of
//                             this block names as capFile; the request curl would send
//                             goes to vek.cgi
//   ```text                   the response body
//
//   <!-- vek toplevel -->     the toplevel on a terminal; with a NAME.pl after "toplevel",
//   ```text                   the nearest program above is that file. The transcript: each
//                             query typed after "?- ", then what the terminal shows; an
//                             answer that ends in " ;" was answered with ";", and a last
//                             answer that waits for a key gets Enter
//
// Every run happens in a directory of its own that holds lib (the project's library), so
// that lib/html.pl and [lib/lists] mean what they mean in the project's directory.
//
// The last column of the table under "### Built-ins" holds examples, separated by "; ":
//   `GOAL` gives `X = v, Y = w`     the first solution binds X and Y so: each is printed
//                                   inside f(...), which quotes texts as the toplevel's
//                                   answers do
//   `GOAL` prints `a`, CR LF, `b`   its standard output
//   `GOAL` succeeds, `GOAL` fails   its exit status
// Words after an example are prose and not checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/cgi_process.h"
#include "support/process.h"
#include "support/url_encode.h"
#include "tools/terminal.h"

namespace {

namespace fs = std::filesystem;
using vek::testing::CgiResult;
using vek::testing::ProcessResult;
using vek::testing::runCgi;
using vek::testing::runProcess;
using vek::testing::Terminal;
using vek::testing::urlEncode;

const fs::path kBinDir = VEK_BIN_DIR;
const std::string kVek = (kBinDir / "vek").string();
const std::string kVekc = (kBinDir / "vekc").string();
// The project's sources: this file is tests/tools/ of them.
const fs::path kSourceDir = fs::path(__FILE__).parent_path().parent_path().parent_path();

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// ---- README.md, read as fenced blocks, marks and prose ----

struct Element {
    enum Kind { Fence, Mark, Prose } kind;
    std::string info;  // a fence's info string, a mark's text between <!-- and -->
    std::string text;  // a fence's lines, without the fence's indentation
    int line;
};

std::vector<Element> readElements(const std::string& readme) {
    std::vector<Element> elements;
    std::istringstream in(readme);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string stripped = trim(line);
        if (startsWith(stripped, "```")) {
            const std::size_t indent = line.find("```");
            Element fence{Element::Fence, trim(stripped.substr(3)), "", number};
            while (std::getline(in, line)) {
                ++number;
                if (startsWith(trim(line), "```")) break;
                std::size_t drop = 0;
                while (drop < indent && drop < line.size() && line[drop] == ' ') ++drop;
                fence.text += line.substr(drop) + "\n";
            }
            elements.push_back(fence);
        } else if (startsWith(stripped, "<!-- vek") && stripped.size() >= 11 &&
                   stripped.compare(stripped.size() - 3, 3, "-->") == 0) {
            elements.push_back({Element::Mark, trim(stripped.substr(4, stripped.size() - 7)), "", number});
        } else if (!stripped.empty()) {
            elements.push_back({Element::Prose, "", "", number});
        }
    }
    return elements;
}

struct ProgramExample {
    int line;
    std::string program;
    std::vector<std::string> args;  // before the program
    std::string goal;
    std::string out;
    std::string err;
};

struct TranscriptExample {
    int line;
    std::string programName;  // "" for none
    std::string program;
    std::string transcript;
};

struct RequestExample {
    int line;
    std::string program;
    std::vector<std::string> libraries;  // compiled before the program
    std::string command;
    std::string body;
};

struct Examples {
    std::vector<ProgramExample> programs;
    std::vector<TranscriptExample> transcripts;
    std::vector<RequestExample> requests;
    std::vector<std::string> faults;  // marks that do not fit their neighbours
};

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

Examples findExamples(const std::vector<Element>& elements) {
    Examples found;
    const Element* program = nullptr;
    auto fenceAt = [&](std::size_t i, const std::string& info) -> const Element* {
        if (i >= elements.size() || elements[i].kind != Element::Fence || elements[i].info != info) return nullptr;
        return &elements[i];
    };
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& element = elements[i];
        if (element.kind == Element::Fence && element.info == "prolog") program = &element;
        if (element.kind != Element::Mark) continue;
        auto fault = [&](const std::string& what) {
            found.faults.push_back("README.md:" + std::to_string(element.line) + ": " + what);
        };
        const std::string& mark = element.info;
        if (startsWith(mark, "vek.cgi")) {
            const Element* command = fenceAt(i + 1, "sh");
            const Element* body = fenceAt(i + 2, "text");
            if (!program || !command || !body) {
                fault("vek.cgi wants a program above, then a sh block and a text block");
                continue;
            }
            found.requests.push_back(
                {element.line, program->text, words(mark.substr(7)), command->text, body->text});
        } else if (startsWith(mark, "vek toplevel")) {
            const std::vector<std::string> rest = words(mark.substr(12));
            const Element* transcript = fenceAt(i + 1, "text");
            if (!transcript || rest.size() > 1 || (rest.size() == 1 && !program)) {
                fault("vek toplevel [NAME.pl] wants a text block after it (and a program above for NAME.pl)");
                continue;
            }
            found.transcripts.push_back({element.line, rest.empty() ? "" : rest[0],
                                         rest.empty() ? "" : program->text, transcript->text});
        } else {
            const std::size_t colon = mark.find(':');
            const Element* out = fenceAt(i + 1, "text");
            const Element* err = fenceAt(out ? i + 2 : i + 1, "text stderr");
            if (colon == std::string::npos || !program || (!out && !err)) {
                fault("vek ARGS: GOAL wants a program above and a text block after it");
                continue;
            }
            found.programs.push_back({element.line, program->text, words(mark.substr(3, colon - 3)),
                                      trim(mark.substr(colon + 1)), out ? out->text : "",
                                      err ? err->text : ""});
        }
    }
    return found;
}

// ---- The built-in table ----

struct TableExample {
    int line;
    std::string goal;
    enum Kind { Gives, Prints, Succeeds, Fails } kind;
    std::vector<std::pair<std::string, std::string>> bindings;  // Gives
    std::string output;                                         // Prints
};

// The cells of a table row; "\|" is a bar inside a cell.
std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    std::string cell;
    for (std::size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (row[i] == '|') {
            out.push_back(trim(cell));
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    return out;
}

// An example cell as code spans and the plain text between them.
struct Piece {
    bool code;
    std::string text;
};

std::vector<Piece> pieces(const std::string& text) {
    std::vector<Piece> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t tick = text.find('`', pos);
        if (tick != pos) out.push_back({false, text.substr(pos, tick == std::string::npos ? tick : tick - pos)});
        if (tick == std::string::npos) break;
        const std::size_t close = text.find('`', tick + 1);
        if (close == std::string::npos) {
            out.push_back({false, text.substr(tick)});
            break;
        }
        out.push_back({true, text.substr(tick + 1, close - tick - 1)});
        pos = close + 1;
    }
    return out;
}

// Plain text that joins the pieces of a printed output: commas, blanks and CR LF. Gives
// the line breaks it stands for, or nothing when it is prose.
std::optional<std::string> joining(const std::string& text) {
    std::string out;
    for (const std::string& word : words(std::regex_replace(text, std::regex(","), " "))) {
        if (word == "CR") continue;
        if (word == "LF") out += "\r\n";
        else return std::nullopt;
    }
    return out;
}

// X = a, Y = f(b, c): the variables and the values' texts.
std::vector<std::pair<std::string, std::string>> bindings(const std::string& text) {
    static const std::regex start("(^|, )([A-Z_][A-Za-z0-9_]*) = ");
    std::vector<std::pair<std::string, std::string>> out;
    std::vector<std::smatch> starts;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), start); it != std::sregex_iterator(); ++it)
        starts.push_back(*it);
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t from = starts[k].position(0) + starts[k].length(0);
        const std::size_t to = k + 1 < starts.size() ? starts[k + 1].position(0) : text.size();
        out.push_back({starts[k][2].str(), text.substr(from, to - from)});
    }
    return out;
}

std::vector<TableExample> tableExamples(const std::string& readme, std::vector<std::string>& faults) {
    std::vector<TableExample> out;
    std::istringstream in(readme);
    std::string line;
    int number = 0;
    bool inside = false, header = true;
    while (std::getline(in, line)) {
        ++number;
        if (startsWith(line, "#")) {
            inside = line == "### Built-ins";
            header = true;
            continue;
        }
        if (!inside || !startsWith(line, "|")) {
            header = true;  // the next table begins with its header
            continue;
        }
        if (header || line.find("---") != std::string::npos) {
            header = false;
            continue;
        }
        auto fault = [&](const std::string& what) {
            faults.push_back("README.md:" + std::to_string(number) + ": " + what);
        };
        const std::vector<std::string> row = cells(line);
        if (row.empty()) continue;
        // The examples of a cell, split at "; " outside code spans.
        std::vector<std::vector<Piece>> examples(1);
        for (const Piece& piece : pieces(row.back())) {
            if (piece.code) {
                examples.back().push_back(piece);
                continue;
            }
            std::size_t pos = 0;
            for (std::size_t semi; (semi = piece.text.find("; ", pos)) != std::string::npos; pos = semi + 2) {
                if (semi > pos) examples.back().push_back({false, piece.text.substr(pos, semi - pos)});
                examples.emplace_back();
            }
            if (pos < piece.text.size()) examples.back().push_back({false, piece.text.substr(pos)});
        }
        for (const std::vector<Piece>& example : examples) {
            if (example.size() < 2 || !example[0].code || example[1].code) {
                fault("an example is `GOAL` gives, prints, succeeds or fails");
                continue;
            }
            TableExample parsed{number, example[0].text, TableExample::Succeeds, {}, {}};
            const std::string verb = trim(example[1].text);
            if (startsWith(verb, "gives") && example.size() > 2 && example[2].code) {
                parsed.kind = TableExample::Gives;
                parsed.bindings = bindings(example[2].text);
                if (parsed.bindings.empty()) fault("gives wants `X = value`");
            } else if (startsWith(verb, "prints")) {
                parsed.kind = TableExample::Prints;
                std::optional<std::string> breaks = joining(verb.substr(6));
                if (breaks) parsed.output += *breaks;
                for (std::size_t k = 2; breaks && k < example.size(); ++k) {
                    if (example[k].code) {
                        parsed.output += example[k].text;
                    } else if ((breaks = joining(example[k].text))) {
                        parsed.output += *breaks;
                    }
                }
            } else if (startsWith(verb, "succeeds")) {
                parsed.kind = TableExample::Succeeds;
            } else if (startsWith(verb, "fails")) {
                parsed.kind = TableExample::Fails;
            } else {
                fault("an example is `GOAL` gives, prints, succeeds or fails, not: " + verb);
                continue;
            }
            out.push_back(parsed);
        }
    }
    return out;
}

// ---- Running ----

// A directory of its own for a run, holding lib as a link to the project's library.
class Workspace {
  public:
    explicit Workspace(const std::string& name) {
        static int count = 0;
        dir_ = fs::temp_directory_path() /
               ("vek-readme-" + std::to_string(getpid()) + "-" + name + "-" + std::to_string(++count));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::create_directory_symlink(kSourceDir / "lib", dir_ / "lib");
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    const fs::path& dir() const { return dir_; }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }
    // Runs a program with this directory as its working directory.
    ProcessResult run(const std::vector<std::string>& argv) const {
        const fs::path before = fs::current_path();
        fs::current_path(dir_);
        ProcessResult result = runProcess(argv);
        fs::current_path(before);
        return result;
    }

  private:
    fs::path dir_;
};

const std::string& readme() {
    static const std::string text = readFile(kSourceDir / "README.md");
    return text;
}

const Examples& examples() {
    static const Examples found = findExamples(readElements(readme()));
    return found;
}

TEST(ReadmeExamples, MarksFitTheirBlocks) {
    ASSERT_FALSE(readme().empty()) << "no README.md in " << kSourceDir;
    std::vector<std::string> faults = examples().faults;
    tableExamples(readme(), faults);
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    // A README whose marks this test no longer reads would pass unseen.
    EXPECT_FALSE(examples().programs.empty());
    EXPECT_FALSE(examples().transcripts.empty());
    EXPECT_FALSE(examples().requests.empty());
}

TEST(ReadmeExamples, ProgramsPrintWhatIsShown) {
    for (const ProgramExample& example : examples().programs) {
        SCOPED_TRACE("README.md:" + std::to_string(example.line) + ": " + example.goal);
        Workspace workspace("program");
        std::vector<std::string> argv{kVek};
        argv.insert(argv.end(), example.args.begin(), example.args.end());
        argv.push_back(workspace.write("example.pl", example.program));
        argv.push_back("-g");
        argv.push_back(example.goal);
        ProcessResult result = workspace.run(argv);
        EXPECT_EQ(result.out, crlf(example.out));
        EXPECT_EQ(result.err, example.err);
    }
}

TEST(ReadmeExamples, BuiltinTableExamplesHold) {
    std::vector<std::string> faults;
    const std::vector<TableExample> table = tableExamples(readme(), faults);
    EXPECT_FALSE(table.empty());
    for (const TableExample& example : table) {
        SCOPED_TRACE("README.md:" + std::to_string(example.line) + ": " + example.goal);
        Workspace workspace("builtin");
        std::string goal = example.goal;
        for (const auto& [variable, value] : example.bindings) goal += ", print(f(" + variable + ")), nl";
        ProcessResult result = workspace.run({kVek, "-g", goal});
        EXPECT_EQ(result.err, "");
        switch (example.kind) {
            case TableExample::Gives: {
                EXPECT_EQ(result.exitStatus, 0);
                std::string expected;
                for (const auto& [variable, value] : example.bindings) expected += "f(" + value + ")\r\n";
                EXPECT_EQ(result.out.substr(0, expected.size()), expected);
                break;
            }
            case TableExample::Prints:
                EXPECT_EQ(result.exitStatus, 0);
                EXPECT_EQ(result.out, example.output);
                break;
            case TableExample::Succeeds:
            case TableExample::Fails:
                EXPECT_EQ(result.exitStatus, example.kind == TableExample::Succeeds ? 0 : 1);
                // A goal with several variables ends its answer with a line break for each.
                EXPECT_EQ(std::regex_replace(result.out, std::regex("\r\n"), ""), "");
                break;
        }
    }
}

// A query of a transcript, and the last line of each of its answers: one that ends in
// " ;" was answered with ";", the last one with Enter when the toplevel waited for a key.
struct TranscriptStep {
    std::string query;
    std::vector<std::string> answerEnds;
};

std::vector<TranscriptStep> transcriptSteps(const std::string& transcript) {
    std::vector<TranscriptStep> steps;
    std::string last;
    auto close = [&] {
        if (!steps.empty() && !last.empty()) steps.back().answerEnds.push_back(last);
        last.clear();
    };
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);) {
        if (startsWith(line, "?- ")) {
            close();
            steps.push_back({line.substr(3), {}});
        } else if (line.size() >= 2 && line.compare(line.size() - 2, 2, " ;") == 0) {
            last = line;
            close();
        } else if (!line.empty()) {
            last = line;
        }
    }
    close();
    return steps;
}

TEST(ReadmeExamples, ToplevelTranscriptsShowWhatTheTerminalShows) {
    for (const TranscriptExample& example : examples().transcripts) {
        SCOPED_TRACE("README.md:" + std::to_string(example.line));
        Workspace workspace("toplevel");
        if (!example.programName.empty()) workspace.write(example.programName, example.program);
        Terminal terminal(workspace.dir(), {}, workspace.dir());
        ASSERT_TRUE(terminal.started());
        ASSERT_TRUE(terminal.expect("?- ")) << terminal.output();
        for (const TranscriptStep& step : transcriptSteps(example.transcript)) {
            ASSERT_TRUE(terminal.type(step.query + "\r")) << terminal.output();
            ASSERT_TRUE(terminal.expect(step.query + "\r\n")) << terminal.output();
            for (const std::string& end : step.answerEnds) {
                const bool more = end.compare(end.size() - 2, 2, " ;") == 0;
                const bool last = !more && end.back() == '.';
                const std::string text = more ? end.substr(0, end.size() - 2) : last ? end.substr(0, end.size() - 1) : end;
                ASSERT_TRUE(terminal.expect(text)) << terminal.output();
                if (more) {
                    ASSERT_TRUE(terminal.type(";")) << terminal.output();
                } else if (last) {
                    // A last answer that leaves choice points waits for a key; the others
                    // end with their period at once.
                    ASSERT_TRUE(terminal.awaitMode(false)) << terminal.output();
                    terminal.expect(std::string(1, '\0'), 200);  // takes in what has come
                    if (!startsWith(terminal.rest(), ".")) {
                        ASSERT_TRUE(terminal.type("\r")) << terminal.output();
                    }
                }
            }
        }
        ASSERT_TRUE(terminal.type("\x04")) << terminal.output();
        EXPECT_NE(terminal.waitExit(), -1) << terminal.output();
        const std::string& shown = terminal.output();
        const std::size_t first = shown.find("?- ");
        const std::size_t final = shown.rfind("?- ");
        EXPECT_EQ(shown.substr(first, final - first), crlf(example.transcript) + "\r\n");
    }
}

// The words of a shell command: blanks separate them, quotes group them, a backslash at
// a line's end joins the next line.
std::vector<std::string> shellWords(const std::string& command) {
    std::vector<std::string> out;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == '\\' && i + 1 < command.size() && command[i + 1] == '\n') {
            ++i;
        } else if (c == '\'' || c == '"') {
            const std::size_t close = command.find(c, i + 1);
            word += command.substr(i + 1, close - i - 1);
            inWord = true;
            i = close == std::string::npos ? command.size() : close;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (inWord) out.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) out.push_back(word);
    return out;
}

TEST(ReadmeExamples, RequestsGetTheBodyShown) {
    const fs::path queryCompiler = kBinDir.parent_path() / "examples" / "Cap" / "Query2Prolog.Cap";
    ASSERT_TRUE(fs::exists(kBinDir / "vek.cgi")) << "build vek.cgi first";
    ASSERT_TRUE(fs::exists(queryCompiler)) << "build the sample images first";
    for (const RequestExample& example : examples().requests) {
        SCOPED_TRACE("README.md:" + std::to_string(example.line));
        // What curl sends: -d as written, --data-urlencode name=value with the value
        // encoded; by POST, or in the URL with -G.
        const std::vector<std::string> command = shellWords(example.command);
        ASSERT_FALSE(command.empty());
        ASSERT_EQ(command[0], "curl");
        std::string path, data, capFile;
        bool get = false;
        for (std::size_t k = 1; k < command.size(); ++k) {
            const std::string& word = command[k];
            if (word == "-G" || word == "--get") {
                get = true;
            } else if (word == "-d" || word == "--data" || word == "--data-urlencode") {
                ASSERT_LT(k + 1, command.size());
                std::string field = command[++k];
                const std::size_t equals = field.find('=');
                ASSERT_NE(equals, std::string::npos) << field;
                const std::string name = field.substr(0, equals), value = field.substr(equals + 1);
                if (name == "capFile") capFile = value;
                if (word == "--data-urlencode") field = name + "=" + urlEncode(value);
                data += (data.empty() ? "" : "&") + field;
            } else if (word.find("://") != std::string::npos && word.find("/vek.cgi") != std::string::npos) {
                path = word.substr(word.find("/vek.cgi") + 8);
            } else {
                FAIL() << "curl option this test does not know: " << word;
            }
        }
        ASSERT_FALSE(capFile.empty()) << "the request names no capFile";

        Workspace workspace("request");
        fs::copy_file(kBinDir / "vek.cgi", workspace.dir() / "vek.cgi");
        fs::create_directory(workspace.dir() / "Cap");
        fs::copy_file(queryCompiler, workspace.dir() / "Cap" / "Query2Prolog.Cap");
        const std::string source = workspace.write("app.pl", example.program);
        std::vector<std::string> vekc{kVekc, "-o", (workspace.dir() / capFile).string()};
        vekc.insert(vekc.end(), example.libraries.begin(), example.libraries.end());
        vekc.push_back(source);
        ProcessResult compiled = workspace.run(vekc);
        ASSERT_EQ(compiled.exitStatus, 0) << compiled.err;
        EXPECT_EQ(compiled.err, "");

        std::map<std::string, std::string> env{{"PATH_INFO", path}, {"VEK_LOG", "off"}};
        if (get) {
            env["REQUEST_METHOD"] = "GET";
            env["QUERY_STRING"] = data;
            data.clear();
        } else {
            env["REQUEST_METHOD"] = "POST";
            env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
            env["CONTENT_LENGTH"] = std::to_string(data.size());
        }
        CgiResult result = runCgi((workspace.dir() / "vek.cgi").string(), env, data);
        EXPECT_EQ(result.statusLine, "200 OK");
        EXPECT_EQ(result.body, crlf(example.body));
    }
}

}  // namespace
