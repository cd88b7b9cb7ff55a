// Consult sentences and typed clauses at the toplevel.
#include "toplevel_commands.h"

#include <filesystem>

#include "store/names.h"

namespace vek::tools {

namespace {

// The sentence without its "?-", its end period and the blanks around them.
std::string_view queryBody(std::string_view sentence) {
    std::string_view text = store::trimView(sentence);
    if (text.ends_with('.')) text.remove_suffix(1);
    text = store::trimView(text);
    if (text.starts_with("?-")) text = store::trimView(text.substr(2));
    return text;
}

bool isBareFileCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '/' || c == '-';
}

// One file of a consult: a quoted text, or a bare name that starts with a lower-case
// letter, a period or a slash (a capital starts a variable).
std::optional<std::string> fileItem(std::string_view item) {
    item = store::trimView(item);
    if (item.empty()) return std::nullopt;
    const char first = item.front();
    if (first == '\'' || first == '"') {
        if (item.size() < 2 || item.back() != first) return std::nullopt;
        std::string name;
        for (std::size_t i = 1; i + 1 < item.size(); ++i) {
            if (item[i] == first) {
                if (i + 2 >= item.size() || item[i + 1] != first) return std::nullopt;  // a lone quote
                ++i;
            }
            name += item[i];
        }
        if (name.empty()) return std::nullopt;
        return name;
    }
    if (!((first >= 'a' && first <= 'z') || first == '.' || first == '/')) return std::nullopt;
    for (char c : item)
        if (!isBareFileCharacter(c)) return std::nullopt;
    return std::string(item);
}

// The files of "F1, F2, ...": commas outside quotes separate them.
std::optional<std::vector<std::string>> fileList(std::string_view text) {
    std::vector<std::string> files;
    std::size_t begin = 0;
    char quote = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ',';
        if (quote != 0) {
            if (c == quote) quote = 0;  // a doubled quote closes and opens again
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ',') {
            const std::optional<std::string> file = fileItem(text.substr(begin, i - begin));
            if (!file) return std::nullopt;
            files.push_back(*file);
            begin = i + 1;
        }
    }
    if (quote != 0) return std::nullopt;
    return files;
}

std::optional<std::vector<std::string>> bracketedFiles(std::string_view text) {
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
    return fileList(text.substr(1, text.size() - 2));
}

}  // namespace

std::optional<std::vector<std::string>> consultedFiles(std::string_view sentence) {
    const std::string_view text = queryBody(sentence);
    if (text.starts_with('[')) return bracketedFiles(text);
    constexpr std::string_view kConsult = "consult";
    if (!text.starts_with(kConsult)) return std::nullopt;
    std::string_view rest = store::trimView(text.substr(kConsult.size()));
    if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return std::nullopt;
    rest = store::trimView(rest.substr(1, rest.size() - 2));
    if (rest.starts_with('[')) return bracketedFiles(rest);
    std::optional<std::string> file = fileItem(rest);
    if (!file) return std::nullopt;
    return std::vector<std::string>{*file};
}

std::optional<bool> traceSwitch(std::string_view sentence) {
    // Names compare without regard to letter case, as the dialect's do.
    const std::string name = store::upperKey(queryBody(sentence));
    if (name == "TRACE") return true;
    if (name == "NOTRACE") return false;
    return std::nullopt;
}

std::optional<std::string> sourceFileFor(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    if (fs::path(name).extension().empty() && fs::is_regular_file(name + ".pl", ignored)) return name + ".pl";
    if (fs::exists(name, ignored) && !fs::is_directory(name, ignored)) return name;
    return std::nullopt;
}

namespace {

constexpr std::string_view kLoadHint = "% or put it in a file and load it with consult(File) or [File].\n";

// The body's goals as assert arguments: the commas of the body's own level stay, a ";"
// or "|" there becomes the marker ';' and "->" the marker '->'; blanks and line breaks
// outside quotes shrink to one blank; markers tells whether a marker was put in. Nothing
// when the body cannot be given that way:
// a comment in it, a second ":-", or a ";" or "->" inside parentheses (a group in an
// argument keeps its conjunctions only).
std::optional<std::string> assertArguments(std::string_view body, bool& markers) {
    markers = false;
    std::string out;
    std::vector<char> open;  // the brackets open at each point
    bool blank = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\'' || c == '"') {
            if (blank && !out.empty()) out += ' ';
            blank = false;
            const std::size_t start = i++;
            while (i < body.size() && !(body[i] == c && (i + 1 >= body.size() || body[i + 1] != c)))
                i += body[i] == c ? 2 : 1;
            if (i >= body.size()) return std::nullopt;
            out.append(body.substr(start, i - start + 1));
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            blank = true;
            continue;
        }
        if (c == '%' || (c == '/' && i + 1 < body.size() && body[i + 1] == '*')) return std::nullopt;
        if (c == ':' && i + 1 < body.size() && body[i + 1] == '-') return std::nullopt;
        const bool arrow = c == '-' && i + 1 < body.size() && body[i + 1] == '>';
        const bool alternative = c == ';' || (c == '|' && (open.empty() || open.back() == '('));
        if (arrow || alternative) {
            if (!open.empty()) return std::nullopt;
            out += arrow ? ", '->', " : ", ';', ";
            markers = true;
            if (arrow) ++i;
            blank = false;
            continue;
        }
        if (blank && !out.empty() && !out.ends_with(' ')) out += ' ';
        blank = false;
        if (c == '(' || c == '[') open.push_back(c);
        if ((c == ')' || c == ']') && !open.empty()) open.pop_back();
        out += c;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> clauseHint(std::string_view sentence) {
    const std::string_view trimmed = store::trimView(sentence);
    if (trimmed.starts_with(":-")) return std::nullopt;  // a directive
    const std::string_view text = queryBody(sentence);
    // The first ":-" outside quotes, comments and brackets.
    int depth = 0;
    std::size_t neck = std::string_view::npos;
    for (std::size_t i = 0; i < text.size() && neck == std::string_view::npos; ++i) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            ++i;
            while (i < text.size() && !(text[i] == c && (i + 1 >= text.size() || text[i + 1] != c)))
                i += text[i] == c ? 2 : 1;
        } else if (c == '%' && depth == 0) {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t close = text.find("*/", i + 2);
            i = close == std::string_view::npos ? text.size() : close + 1;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            --depth;
        } else if (c == ':' && depth == 0 && i + 1 < text.size() && text[i + 1] == '-') {
            neck = i;
        }
    }
    if (neck == std::string_view::npos) return std::nullopt;
    const std::string_view head = store::trimView(text.substr(0, neck));
    if (head.empty()) return std::nullopt;

    bool markers = false;
    const std::optional<std::string> goals = assertArguments(store::trimView(text.substr(neck + 2)), markers);
    const std::optional<std::string> headText = assertArguments(head, markers);
    if (!goals || !headText || markers)
        return "% The toplevel runs queries. To add a clause, run assertz(Head, Goal1, Goal2, ...)\n" +
               std::string(kLoadHint);
    return "% The toplevel runs queries. To add this clause, run\n%     assertz(" + *headText + ", " + *goals +
           ").\n" + std::string(kLoadHint);
}

}  // namespace vek::tools
