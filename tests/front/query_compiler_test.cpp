// The query compiler image (Cap/Query2Prolog.Cap, built from examples/query): the Prolog
// text that compileHQL/2 prints, and queries over the catalogue sample served by the web
// module: the records each query keeps, its error line, and queries that try to add
// Prolog text of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "component/pcom.h"
#include "convert/query_convert.h"
#include "front/module_fixture.h"
#include "support/url_encode.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using vek::front::TWebModule1;
using Names = std::vector<std::string>;

using vek::testing::urlEncode;

// The first cells of the item rows of a catalogue page.
Names rowNames(const std::string& body) {
    static const std::regex row(R"(<tr><td>([^<]*)</td>)");
    Names names;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), row); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

const fs::path kQueryCompiler = fs::path(VEK_EXAMPLES_DIR) / "Cap" / "Query2Prolog.Cap";

// The compile run on its own, as the front end makes it: the query's facts, then the
// compile query.
struct CompileRun {
    std::string factName;
    std::string resultString;
    std::string printed;
    int answers = 0;
};

CompileRun compileQuery(const std::string& query) {
    CompileRun run;
    vek::component::TPcom pcom;
    pcom.OnAnswersReady = [&](vek::component::TPcom&, vek::machine::AnswerKind y1n2e3, int32_t,
                              const std::string& result, const std::string& printed) {
        ++run.answers;
        EXPECT_EQ(y1n2e3, vek::machine::AnswerKind::Yes) << pcom.LastError;
        run.resultString = result;
        run.printed = printed;
    };
    EXPECT_EQ(pcom.LoadCap(kQueryCompiler.string()), 1);
    auto [name, facts] = vek::convert::QueryToFacts(query);
    run.factName = name;
    pcom.RunText(vek::convert::BreakLongLines(facts + "\r\n?-compileHQL(ProNumber,[" + name + "])."));
    return run;
}

TEST(QueryCompilerText, FilterPredicateAndItsParts) {
    // and binds tighter than or: part 1 is the or of part 2 and the and of parts 3 and 4.
    const CompileRun run = compileQuery("price > 100 or category = books and stock =< 5");
    EXPECT_EQ(run.answers, 1);
    EXPECT_EQ(run.resultString, "ProNumber = " + run.factName + "\r\n");
    const std::string expected =
        "$([], []).\r\n"
        "$([R|Rs], [R|Ks]) :- $_1(R), !, $(Rs, Ks).\r\n"
        "$([R|Rs], Ks) :- $(Rs, Ks).\r\n"
        "$_2(R) :- recordField(R, Field, V), compareStr(no, Field, 'price', 0), number(V), "
        "compareStr(no, V, 100, C), C > 0.\r\n"
        "$_4(R) :- recordField(R, Field, V), compareStr(no, Field, 'category', 0), "
        "compareStr(no, V, 'books', C), C = 0.\r\n"
        "$_5(R) :- recordField(R, Field, V), compareStr(no, Field, 'stock', 0), number(V), "
        "compareStr(no, V, 5, C), C =< 0.\r\n"
        "$_3(R) :- $_4(R), $_5(R).\r\n"
        "$_1(R) :- $_2(R).\r\n"
        "$_1(R) :- $_3(R).\r\n";
    EXPECT_EQ(run.printed, replaceAll(expected, "$", run.factName));
}

TEST(QueryCompilerText, ValuesArePrintedAsQuotedTexts) {
    const struct {
        std::string query;
        std::string literal;  // how the value appears in the printed clause
    } cases[] = {
        {"name = \"x'), halt. %\"", "'x''), halt. %'"},
        {"name = 'it\"s'", "'it\"s'"},
        {"name = Red", "'Red'"},
        {"name = _x", "'_x'"},
        {"name = 'a\\'", "'a\\'"},
        {"name = '/* '", "'/* '"},
        {"name = '\xe9\x80\xff'", "'\xe9\x80\xff'"},
        {"stock = -3", "-3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const CompileRun run = compileQuery(c.query);
        EXPECT_NE(run.printed.find("compareStr(no, V, " + c.literal + ", C), C = 0.\r\n"), std::string::npos)
            << run.printed;
    }
}

TEST(QueryCompilerText, UnparsableQueryGivesAnErrorPredicate) {
    const CompileRun run = compileQuery("price > 'a<b>&c' )");
    EXPECT_EQ(run.resultString, "ProNumber = " + run.factName + "\r\n");
    EXPECT_EQ(run.printed, run.factName +
                               "(Records, []) :- print('<p class=\"query-error\">Query error: there is a "
                               "&quot;)&quot; that closes nothing.</p>'), nl.\r\n");
}

// Queries over the catalogue, through the web module.
class CatalogQuery : public vek::testing::ModuleTest {
  protected:
    void SetUp() override {
        ModuleTest::SetUp();
        fs::copy_file(fs::path(VEK_EXAMPLES_DIR) / "catalog.VekRun", dir_ / "catalog.VekRun");
        fs::create_directories(dir_ / "Cap");
        fs::copy_file(kQueryCompiler, dir_ / "Cap" / "Query2Prolog.Cap");
    }
    // The body of the page for entry all filtered by the query; the query is encoded
    // twice, since the module decodes it once more than the framework does.
    std::string queryPage(const std::string& query) {
        vek::testing::MustBeSignalled waiter;
        TWebModule1 module(waiter, dir_.string());
        return requestBody(module,
                           "capFile=catalog.VekRun&entryID=all&myQuery=" + urlEncode(urlEncode(query)));
    }
    // Checks a page that lists records and has no error line.
    void expectRecords(const std::string& query, const Names& names) {
        SCOPED_TRACE(query);
        const std::string body = queryPage(query);
        EXPECT_TRUE(body.starts_with("<!DOCTYPE html>")) << body;
        EXPECT_TRUE(body.ends_with("</body></html>\r\n")) << body;
        EXPECT_EQ(rowNames(body), names);
    }
    // Checks a page whose first line is the query's error line and that lists nothing.
    void expectError(const std::string& query, const std::string& message) {
        SCOPED_TRACE(query);
        const std::string body = queryPage(query);
        EXPECT_TRUE(
            body.starts_with("<p class=\"query-error\">Query error: " + message + "</p>\r\n<!DOCTYPE html>"))
            << body;
        EXPECT_TRUE(rowNames(body).empty()) << body;
        EXPECT_NE(body.find("<p class=\"count\">No items match.</p>"), std::string::npos);
        EXPECT_TRUE(body.ends_with("</body></html>\r\n")) << body;
    }
};

const Names kExpensive = {"Fountain pen"};  // the one item above 100

TEST_F(CatalogQuery, QueriesKeepTheMatchingRecords) {
    const struct {
        std::string query;
        Names names;
    } cases[] = {
        {"price > 100", kExpensive},
        {"category = books and price < 15", {"Pocket atlas", "City walks", "Poems &lt;selected&gt;"}},
        // and binds tighter than or
        {"price > 40 or stock = 0 and category = desk",
         {"Fountain pen", "Pen &amp; ink set", "School backpack", "Desk lamp", "Letter tray"}},
        {"(price > 40 or stock = 0) and category = desk", {"Desk lamp", "Letter tray"}},
        {"((category = bags)) and (price >= 32.5 or (name = 'pencil CASE'))",
         {"Laptop sleeve", "School backpack", "Pencil case"}},
        {"CATEGORY = BAGS AND PRICE > 20 OR NAME = Stapler", {"Laptop sleeve", "School backpack", "Stapler"}},
        {"name = \"Tom's cookbook\" or name = 'Marker \"Bold\"'",
         {"Tom&#39;s cookbook", "Marker &quot;Bold&quot;"}},
        {"stock =< 3",
         {"Tom&#39;s cookbook", "Poems &lt;selected&gt;", "Fountain pen", "Drawing block A3", "Letter tray",
          "Desk organiser"}},
        {"stock >= 200 or price = 1.2", {"Red pen", "Blue pen", "Pencil HB", "Paper clips 100"}},
        {"category = desk and stock != 0 and price < 10", {"Paper clips 100", "Scissors", "Ruler 30 cm"}},
        {"category = desk and stock <> 0 and stock \\= 200 and price <= 6.4", {"Scissors", "Ruler 30 cm"}},
        {"price > -1 and stock < 1", {"Tom&#39;s cookbook", "Letter tray"}},
        // texts order ignoring case; an order between a number and a text keeps nothing
        {"name < c", {"Blue pen"}},
        {"price < cheap", {}},
        {"colour = red", {}},
    };
    for (const auto& c : cases)
        expectRecords(c.query, c.names);
}

TEST_F(CatalogQuery, UnparsableQueriesPrintTheirErrorLine) {
    const struct {
        std::string query;
        std::string message;
    } cases[] = {
        {"price >", "the query ends where a value is expected after &quot;price&quot;."},
        {"price > 100 and", "the query ends where a comparison is expected."},
        {"price",
         "the query ends after the field &quot;price&quot;; a comparison such as = or &lt; is expected."},
        {"price 5",
         "a comparison such as = or &lt; is expected after the field &quot;price&quot;, not &quot;5&quot;."},
        {"= 5", "a field name is expected where &quot;=&quot; stands."},
        {"price > )",
         "a number or a text is expected after &quot;price&quot; and its comparison, not &quot;)&quot;."},
        // a sign written alone in quotes is read as the sign
        {"name = '\\'",
         "a number or a text is expected after &quot;name&quot; and its comparison, not &quot;\\&quot;."},
        {"(price > 1", "a closing parenthesis is missing at the end of the query."},
        {"(price > 1 stock",
         "&quot;and&quot;, &quot;or&quot; or &quot;)&quot; is missing before &quot;stock&quot;."},
        {"price > 1)", "there is a &quot;)&quot; that closes nothing."},
        {"name = x y", "&quot;and&quot; or &quot;or&quot; is missing before &quot;y&quot;."},
        {"name = '<b>' x", "&quot;and&quot; or &quot;or&quot; is missing before &quot;x&quot;."},
        {"price > 1 <script>", "&quot;and&quot; or &quot;or&quot; is missing before &quot;&lt;&quot;."},
        {"'", "the query is empty."},  // an unclosed quote gives no items
        {std::string(21, '(') + "price > 1" + std::string(21, ')'), "the parentheses are nested too deeply."},
    };
    for (const auto& c : cases)
        expectError(c.query, c.message);

    // Twenty levels are still read; 400 items still are, 401 are too many.
    expectRecords(std::string(20, '(') + "price > 100" + std::string(20, ')'), kExpensive);
    std::string items400 = "price > 100";  // 3 items
    for (int i = 0; i < 98; ++i)
        items400 += " or x = 1";  // 4 each
    items400 += " or x = -1";     // 5
    expectRecords(items400, kExpensive);
    expectError(items400 + " x", "the query is too long.");
}

TEST_F(CatalogQuery, HostileQueriesAddNoPrologText) {
    // Each either compares a field with its literal text, or is refused with the error
    // line; none ends a quoted text, stops the program or leaves a comment open.
    const std::string longValue = std::string("'") + [] {
        std::string s;
        for (int i = 0; i < 60; ++i)
            s += "a,b;c) ";
        return s;
    }() + "'";
    const Names all = rowNames(queryPage("price > 0"));
    ASSERT_EQ(all.size(), 30u);
    const struct {
        std::string query;
        Names names;
    } matching[] = {
        {"name = \"x'), halt. %\" or price > 100", kExpensive},
        {"name = 'x\"), halt. %' or price > 100", kExpensive},
        {"name <> \"'), halt. %\"", all},
        {"name = 'a. b' or price > 100", kExpensive},
        {"name = '/*' or price > 100", kExpensive},
        {"name = '*/' or price > 100", kExpensive},
        {"name = 'a\\' or price > 100", kExpensive},
        {"name = 'a\r\nb' or price > 100", kExpensive},
        {"name = 'a\0b' or price > 100"s, kExpensive},
        {"name = '\x80\xe9\xff' or price > 100", kExpensive},
        {"name = \xe9t\xe9 or price > 100", kExpensive},
        {"name = " + longValue + " or price > 100", kExpensive},
    };
    for (const auto& c : matching)
        expectRecords(c.query, c.names);

    const struct {
        std::string query;
        std::string message;
    } refused[] = {
        {"name = 'x'), halt. %", "there is a &quot;)&quot; that closes nothing."},
        {"name = 'x' ), halt. % '", "there is a &quot;)&quot; that closes nothing."},
        // the quote after the backslash ends the text; the last quote is never closed, so the
        // converter drops the rest, and the backslash alone reads as a sign
        {"name = '\\'' or price > 100",
         "a number or a text is expected after &quot;name&quot; and its comparison, not &quot;\\&quot;."},
        {"price > 100 . halt", "&quot;and&quot; or &quot;or&quot; is missing before &quot;.&quot;."},
        {"price > 100 /* or stock = 0", "&quot;and&quot; or &quot;or&quot; is missing before &quot;/&quot;."},
        {"price > 100 % or stock = 0", "&quot;and&quot; or &quot;or&quot; is missing before &quot;%&quot;."},
        {"price > 100, halt", "&quot;and&quot; or &quot;or&quot; is missing before &quot;,&quot;."},
        {"halt",
         "the query ends after the field &quot;halt&quot;; a comparison such as = or &lt; is expected."},
    };
    for (const auto& c : refused)
        expectError(c.query, c.message);
}

}  // namespace
