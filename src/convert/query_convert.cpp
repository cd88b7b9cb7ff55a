// The query converter: typographic quotes straightened, the query cut into items, and
// the items written as facts of a fresh predicate for the query compiler image.
#include "convert/query_convert.h"

#include <algorithm>

#include "convert/markup.h"
#include "convert/prolog_text.h"
#include "store/names.h"

namespace vek::convert {

namespace {

using store::trimView;

// How an item is written.
enum class Form {
    Word,      // as it is when it is a plain name or number, else in single quotes
    Bare,      // as it is (":" and "@")
    Enclosed,  // in single quotes
    Quoted,    // a quoted text of the query, its enclosing quotes included
};

struct Item {
    std::string text;
    Form form;
};

bool isQuerySpace(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// ! # $ % & ( ) * + , - . / ; < = > ? [ \ ] ^ { | } ~
bool isSign(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code == 33 || (code >= 35 && code <= 38) || (code >= 40 && code <= 47) ||
           (code >= 59 && code <= 63) || (code >= 91 && code <= 94) || (code >= 123 && code <= 126);
}

bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

// A name token of the Prolog reader: a lowercase letter, then letters, digits and "_".
bool isPlainName(std::string_view text) {
    if (text.empty() || !isLower(text[0])) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return isAsciiLetterOrDigit(c) || c == '_'; });
}

// A number token of the Prolog reader: digits, optionally "." and digits, optionally an
// exponent ("e" or "E", an optional sign, digits).
bool isPlainNumber(std::string_view text) {
    std::size_t pos = 0;
    auto digits = [&] {
        const std::size_t from = pos;
        while (pos < text.size() && isAsciiDigit(text[pos]))
            ++pos;
        return pos > from;
    };
    if (!digits()) return false;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        if (!digits()) return false;
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        if (!digits()) return false;
    }
    return pos == text.size();
}

std::string render(const Item& item) {
    switch (item.form) {
        case Form::Bare:
            return item.text;
        case Form::Enclosed:
            return quoted(item.text, '\'');
        case Form::Quoted:
            return quoted(std::string_view(item.text).substr(1, item.text.size() - 2), item.text[0]);
        case Form::Word:
            if (isPlainName(item.text) || isPlainNumber(item.text)) return item.text;
            return quoted(item.text, '\'');
    }
    return quoted(item.text, '\'');
}

}  // namespace

std::string StraightenQuotes(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto code = static_cast<unsigned char>(c);
        if (code == 145 || code == 146) c = '\'';
        if (code == 147 || code == 148) c = '"';
    }
    return out;
}

std::vector<std::string> TokenizeQuery(std::string_view text) {
    std::vector<Item> items;
    std::string word;
    auto flush = [&] {
        const std::string_view trimmed = trimView(word);
        if (!trimmed.empty())
            items.push_back(
                {std::string(trimmed), isAsciiLetterOrDigit(trimmed[0]) ? Form::Word : Form::Enclosed});
        word.clear();
    };
    const std::size_t size = text.size();
    std::size_t pos = 0;
    while (pos < size) {
        const char c = text[pos];
        if (isQuerySpace(c)) {
            flush();
            ++pos;
        } else if (isAsciiDigit(c)) {
            // A number, or digits that end a word: taken with the periods, digits and
            // letters that follow.
            word += c;
            ++pos;
            while (pos < size && (text[pos] == '.' || isAsciiLetterOrDigit(text[pos])))
                word += text[pos++];
            items.push_back({word, Form::Word});
            word.clear();
        } else if (c == '"' || c == '\'') {
            if (pos > 0 && isAsciiLetterOrDigit(text[pos - 1])) {
                word += c;
                ++pos;
                continue;
            }
            flush();
            // The quoted text ends at the next quote of its kind that is not enclosed by
            // quotes of the other kind on both sides; an unclosed quote gives no item.
            const char other = c == '"' ? '\'' : '"';
            std::size_t close = pos + 1;
            while (close < size && !(text[close] == c && !(text[close - 1] == other && close + 1 < size &&
                                                           text[close + 1] == other)))
                ++close;
            if (close >= size) break;
            items.push_back({std::string(text.substr(pos, close + 1 - pos)), Form::Quoted});
            pos = close + 1;
        } else if (c == ':' || c == '@') {
            flush();
            items.push_back({std::string(1, c), Form::Bare});
            ++pos;
        } else if (c == '_') {
            flush();
            std::size_t end = pos + 1;
            while (end < size && (isAsciiLetterOrDigit(text[end]) || text[end] == '_'))
                ++end;
            items.push_back({std::string(text.substr(pos, end - pos)), Form::Enclosed});
            pos = end;
        } else if (isSign(c)) {
            flush();
            items.push_back({std::string(1, c), Form::Enclosed});
            ++pos;
        } else {
            // Appending and then trimming: a control character never stays in a word.
            if (static_cast<unsigned char>(c) > 32) word += c;
            ++pos;
        }
    }
    flush();

    std::vector<std::string> out;
    out.reserve(items.size());
    for (std::size_t j = 0; j < items.size(); ++j) {
        Item& item = items[j];
        if (item.form == Form::Word) {
            if (isLower(item.text[0]) && store::SameName(item.text, "div") == 0) {
                item = {"div", Form::Enclosed};
            } else if (isLower(item.text[0]) && store::SameName(item.text, "mod") == 0) {
                item = {"mod", Form::Enclosed};
            } else if (isUpper(item.text[0])) {
                item.form = Form::Enclosed;  // not to be read as a variable
            }
        }
        std::string rendered = render(item);
        if (j > 0 && j % kItemsPerLine == 0) rendered += "\r\n";
        out.push_back(std::move(rendered));
    }
    return out;
}

std::pair<std::string, std::string> QueryToFacts(std::string_view query) {
    const std::vector<std::string> items = TokenizeQuery(StraightenQuotes(query));
    std::string name = FreshName();
    std::string facts;
    for (std::size_t group = 0; group < items.size(); group += kItemsPerFact) {
        facts += name;
        facts += "([";
        const std::size_t end = std::min(items.size(), group + kItemsPerFact);
        for (std::size_t j = group; j < end; ++j) {
            if (j > group) facts += ',';
            facts += items[j];
        }
        facts += "]).\r\n";
    }
    return {std::move(name), std::move(facts)};
}

}  // namespace vek::convert
