// The catalogue sample application (catalog.VekRun, built from examples/catalog) served
// by the web module: its pages for each entry, HTML escaping of names, and orders posted
// as myInput.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "front/module_fixture.h"
#include "support/cgi_process.h"
#include "support/url_encode.h"

namespace {

namespace fs = std::filesystem;
using vek::front::TWebModule1;

using vek::testing::urlEncode;

// The first cells of the rows of the page's tables (the item or order line names).
std::vector<std::string> rowNames(const std::string& body) {
    // Static, so the expression is compiled once and not on each call. A match has to begin at a
    // row tag, which limits it to the first cell. Header rows hold th cells and are passed over,
    // while a row with a class, such as an order line marked unknown or refused, still counts.
    static const std::regex row(R"(<tr(?: class="[a-z]+")?><td>([^<]*)</td>)");
    std::vector<std::string> names;
    // A default-constructed iterator is the end mark. Group 1 is the cell text as it stands in the
    // page, with entities left encoded, so expected names must be written in escaped form.
    for (auto it = std::sregex_iterator(body.begin(), body.end(), row); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

// Each test gets its own scratch directory holding the catalogue image and the query compiler.
// Every request builds a new module, so no module state passes from one request to the next within
// a test.
class CatalogApp : public vek::testing::ModuleTest {
  protected:
    // The base SetUp has to run first, because it sets and creates dir_, the target of the copies
    // below.
    void SetUp() override {
        ModuleTest::SetUp();
        // Without a copy option, copy_file throws when the target already exists, so the scratch
        // directory must not hold files from an earlier run.
        fs::copy_file(fs::path(VEK_EXAMPLES_DIR) / "catalog.VekRun", dir_ / "catalog.VekRun");
        // copy_file does not create parent directories, so Cap must exist before the compiler is
        // copied into it.
        fs::create_directories(dir_ / "Cap");
        fs::copy_file(fs::path(VEK_EXAMPLES_DIR) / "Cap" / "Query2Prolog.Cap",
                      dir_ / "Cap" / "Query2Prolog.Cap");
    }

    // The body of a GET for an entry.
    std::string page(const std::string& entry) {
        // The entry is encoded once only, unlike the input and query in post, so quotes around it
        // reach the module as plain characters after the framework's decoding.
        TWebModule1 module(waiter_, dir_.string());
        return requestBody(module, "capFile=catalog.VekRun&entryID=" + urlEncode(entry));
    }

    // The body of a POST with an input document (and a query when one is given); both are
    // encoded twice, since the module decodes them once more than the framework does.
    std::string post(const std::string& entry, const std::string& input, const std::string& query = "") {
        // The entry goes into the form as it is, so callers must pass a name without reserved
        // characters. The input is encoded twice: "<" becomes %3C and then %253C, the framework
        // turns that back into %3C, and the module into "<".
        std::string form =
            "capFile=catalog.VekRun&entryID=" + entry + "&myInput=" + urlEncode(urlEncode(input));
        // With an empty query the field is left out altogether, rather than sent with an empty
        // value.
        if (!query.empty()) form += "&myQuery=" + urlEncode(urlEncode(query));
        // CONTENT_LENGTH counts the encoded form, so this table has to be built after the last
        // field is appended.
        const std::map<std::string, std::string> env = {{"REQUEST_METHOD", "POST"},
                                                        {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                                        {"CONTENT_LENGTH", std::to_string(form.size())},
                                                        {"PATH_INFO", "/vek"}};
        // The lambda holds its own copy of env. A variable missing from the table gives nullopt,
        // which keeps it distinct from one that is set to an empty text.
        vek::platform::EnvLookup lookup = [env](std::string_view name) -> std::optional<std::string> {
            auto found = env.find(std::string(name));
            if (found == env.end()) return std::nullopt;
            return found->second;
        };
        std::istringstream body(form);
        vek::platform::CgiRequest request(lookup, body);
        std::ostringstream out;
        TWebModule1 module(waiter_, dir_.string());
        module.application().run(request, out);
        const std::string response = out.str();
        // The first blank line ends the headers, and the 4 skips its two line ends. A response
        // without one is returned whole behind a "(no body)" mark, so the failing comparison shows
        // what was written.
        const std::size_t end = response.find("\r\n\r\n");
        return end == std::string::npos ? "(no body) " + response : response.substr(end + 4);
    }

    // A member of the fixture, so it outlives the modules, which are locals of page and post. It
    // fails the test if a module reaches the wait before its event is set.
    vek::testing::MustBeSignalled waiter_;
};

constexpr const char* kPageEnd = "</body></html>\r\n";

// Compares the whole page byte for byte, which fixes the column order, the two decimals of prices,
// the CRLF line ends and the words "sold out" in place of a stock count for Letter tray.
TEST_F(CatalogApp, CategoryPageIsACompleteHtmlTable) {
    EXPECT_EQ(
        page("desk"),
        "<!DOCTYPE html>\r\n"
        "<html><head><meta charset=\"windows-1252\"><title>Desk - Vek stationery</title></head><body>\r\n"
        "<h1>Desk</h1>\r\n"
        "<table class=\"items\">\r\n"
        "<tr><th>Name</th><th>Category</th><th>Price</th><th>Stock</th></tr>\r\n"
        "<tr><td>Desk lamp</td><td>desk</td><td class=\"price\">49.90</td><td class=\"stock\">8</td></tr>\r\n"
        "<tr><td>Stapler</td><td>desk</td><td class=\"price\">12.50</td><td class=\"stock\">15</td></tr>\r\n"
        "<tr><td>Paper clips 100</td><td>desk</td><td class=\"price\">1.50</td><td "
        "class=\"stock\">200</td></tr>\r\n"
        "<tr><td>Letter tray</td><td>desk</td><td class=\"price\">8.95</td><td class=\"stock\">sold "
        "out</td></tr>\r\n"
        "<tr><td>Desk organiser</td><td>desk</td><td class=\"price\">24.00</td><td "
        "class=\"stock\">3</td></tr>\r\n"
        "<tr><td>Scissors</td><td>desk</td><td class=\"price\">6.40</td><td class=\"stock\">27</td></tr>\r\n"
        "<tr><td>Ruler 30 cm</td><td>desk</td><td class=\"price\">1.80</td><td "
        "class=\"stock\">64</td></tr>\r\n"
        "<tr><td>Calculator</td><td>desk</td><td class=\"price\">19.90</td><td "
        "class=\"stock\">11</td></tr>\r\n"
        "</table>\r\n"
        "<p class=\"count\">8 items</p>\r\n"
        "</body></html>\r\n");
}

TEST_F(CatalogApp, EntriesSelectTheirItems) {
    // Names are in page order, since the vectors are compared element by element, and in escaped
    // form, since rowNames does not decode entities.
    const std::vector<std::string> books = {"Pocket atlas",       "Prolog primer", "Garden birds",
                                            "Tom&#39;s cookbook", "City walks",    "Poems &lt;selected&gt;"};
    const std::vector<std::string> pens = {
        "Red pen", "Blue pen", "Fountain pen", "Pen &amp; ink set", "Marker &quot;Bold&quot;", "Pencil HB"};
    const std::vector<std::string> bags = {"Canvas tote", "Laptop sleeve", "School backpack", "Pencil case"};
    const struct {
        std::string entry;
        std::string heading;
        std::vector<std::string> names;
    } cases[] = {
        {"books", "<h1>Books</h1>", books},
        {"BOOKS", "<h1>Books</h1>", books},             // entries ignore letter case
        {"'pens'", "<h1>Pens and pencils</h1>", pens},  // the front end strips the quotes
        {"bags", "<h1>Bags</h1>", bags},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string body = page(c.entry);
        EXPECT_NE(body.find(c.heading), std::string::npos) << body;
        EXPECT_EQ(rowNames(body), c.names);
        // The count line is derived from the expected names, so the six books require "6 items"
        // and the four bags "4 items".
        EXPECT_NE(body.find("<p class=\"count\">" + std::to_string(c.names.size()) + " items</p>"),
                  std::string::npos);
        EXPECT_TRUE(body.ends_with(kPageEnd));
    }
}

TEST_F(CatalogApp, EntryAllListsEveryItemWithNamesEscaped) {
    const std::string body = page("all");
    const std::vector<std::string> names = rowNames(body);
    // An assertion that ends the test, because front and back below must not be called on an empty
    // vector.
    ASSERT_EQ(names.size(), 30u) << body;
    EXPECT_EQ(names.front(), "Pocket atlas");
    EXPECT_EQ(names.back(), "Calculator");
    EXPECT_NE(body.find("<p class=\"count\">30 items</p>"), std::string::npos);
    // Names holding markup characters cannot add markup of their own.
    EXPECT_EQ(body.find("<selected>"), std::string::npos);
    // The raw spellings must be absent because the page writes the ampersand as &amp;amp; and the
    // apostrophe as &amp;#39;.
    EXPECT_EQ(body.find("Pen & ink"), std::string::npos);
    EXPECT_EQ(body.find("Tom's"), std::string::npos);
    EXPECT_TRUE(body.ends_with(kPageEnd));
}

// An unknown entry still gives a complete page, which repeats the requested name and lists the
// accepted ones, order included.
TEST_F(CatalogApp, UnknownEntryNamesTheKnownSections) {
    EXPECT_EQ(
        page("stickers"),
        "<!DOCTYPE html>\r\n"
        "<html><head><meta charset=\"windows-1252\"><title>Unknown section - Vek stationery</title></head>"
        "<body>\r\n"
        "<h1>Unknown section</h1>\r\n"
        "<p class=\"unknown\">There is no section named stickers. Sections: all, books, pens, paper, bags, "
        "desk, order.</p>\r\n"
        "</body></html>\r\n");
}

TEST_F(CatalogApp, PostedOrderIsListedWithTotals) {
    // Names match ignoring case; a missing qty is 1; 007 reads as 7; unknown items and
    // refused quantities are reported on their lines and not charged.
    const std::string order =
        "<order>\n"
        "  <item name=\"Red pen\" qty=\"3\"/>\n"
        "  <item name=\"pocket ATLAS\" qty=\"2\"></item>\n"
        "  <item name=\"Unicorn\" qty=\"4\"/>\n"
        "  <item name=\"Stapler\" qty=\"x1\"/>\n"
        "  <item name=\"Scissors\"/>\n"
        "  <item name=\"Tom's cookbook\" qty=\"007\"/>\n"
        "  <item name=\"Desk lamp\" qty=\"1000\"/>\n"
        "</order>";
    // Only four lines are charged: 3 + 2 + 1 + 7 = 13 pieces and 3.60 + 29.90 + 6.40 + 131.25 =
    // 171.15. A matched item appears in the catalogue's spelling, so "pocket ATLAS" becomes
    // "Pocket atlas", while a refused quantity is shown as it was posted.
    EXPECT_EQ(
        post("order", order),
        "<!DOCTYPE html>\r\n"
        "<html><head><meta charset=\"windows-1252\"><title>Your order - Vek "
        "stationery</title></head><body>\r\n"
        "<h1>Your order</h1>\r\n"
        "<table class=\"order\">\r\n"
        "<tr><th>Item</th><th>Quantity</th><th>Price</th><th>Amount</th></tr>\r\n"
        "<tr><td>Red pen</td><td>3</td><td class=\"price\">1.20</td><td class=\"price\">3.60</td></tr>\r\n"
        "<tr><td>Pocket atlas</td><td>2</td><td class=\"price\">14.95</td><td "
        "class=\"price\">29.90</td></tr>\r\n"
        "<tr class=\"unknown\"><td>Unicorn</td><td>4</td><td colspan=\"2\">unknown item, not "
        "charged</td></tr>\r\n"
        "<tr class=\"refused\"><td>Stapler</td><td>x1</td><td colspan=\"2\">invalid quantity, not "
        "charged</td></tr>\r\n"
        "<tr><td>Scissors</td><td>1</td><td class=\"price\">6.40</td><td class=\"price\">6.40</td></tr>\r\n"
        "<tr><td>Tom&#39;s cookbook</td><td>7</td><td class=\"price\">18.75</td><td "
        "class=\"price\">131.25</td></tr>\r\n"
        "<tr class=\"refused\"><td>Desk lamp</td><td>1000</td><td colspan=\"2\">invalid quantity, not "
        "charged</td></tr>\r\n"
        "</table>\r\n"
        "<p class=\"total\">Total: 13 pieces, 171.15</p>\r\n"
        "</body></html>\r\n");
}

TEST_F(CatalogApp, OrdersWithoutLines) {
    // Four kinds of input that yield no order line. All must end in the same complete page with
    // the same notice, not in an error response.
    const struct {
        const char* what;
        std::string input;
    } cases[] = {
        {"an empty order element", "<order></order>"},
        {"a document without an order element", "<basket><item name=\"Red pen\"/></basket>"},
        {"plain text", "hello"},
        {"markup the converter refuses", "<1order><item name=\"Red pen\"/></1order>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = post("order", c.input);
        EXPECT_NE(body.find("<p class=\"empty\">No order lines were posted.</p>"), std::string::npos) << body;
        EXPECT_TRUE(rowNames(body).empty());
        EXPECT_TRUE(body.ends_with(kPageEnd));
    }
    // The order page without any input.
    EXPECT_NE(page("order").find("No order lines were posted."), std::string::npos);
}

// Entities in the posted attributes are not decoded. They count as literal text, so the ampersand
// of "&lt;" is itself escaped and the page holds "&amp;lt;".
TEST_F(CatalogApp, OrderNamesAndQuantitiesAreEscaped) {
    const std::string body =
        post("order", "<order><item name=\"&lt;b&gt; &amp; 'x'\" qty=\"&lt;i&gt;\"/></order>");
    EXPECT_EQ(rowNames(body), std::vector<std::string>{"&amp;lt;b&amp;gt; &amp;amp; &#39;x&#39;"}) << body;
    // rowNames reads first cells only, so the quantity in the second cell is looked up in the body
    // directly.
    EXPECT_NE(body.find("<td>&amp;lt;i&amp;gt;</td>"), std::string::npos) << body;
}

TEST_F(CatalogApp, AttributeValuesInSingleQuotes) {
    const std::string body =
        post("order", "<order><item name='Blue pen' qty='2'/><item name=\"'\" qty=''/></order>");
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // two macro arguments.
    EXPECT_EQ(rowNames(body), (std::vector<std::string>{"Blue pen", "&#39;"})) << body;
    // Two blue pens at 1.20 make 2.40. The other line, with an unknown name and an empty quantity,
    // adds nothing to either figure.
    EXPECT_NE(body.find("<p class=\"total\">Total: 2 pieces, 2.40</p>"), std::string::npos) << body;
}

// The entry alone decides which page is shown. All six pens are listed although the posted order
// names one of them.
TEST_F(CatalogApp, AnOrderPostedWithAnotherEntryShowsThatEntry) {
    const std::string body = post("pens", "<order><item name=\"Red pen\" qty=\"3\"/></order>");
    EXPECT_NE(body.find("<h1>Pens and pencils</h1>"), std::string::npos) << body;
    EXPECT_EQ(rowNames(body).size(), 6u);
}

TEST_F(CatalogApp, QueryFiltersTheOrderLines) {
    const std::string order =
        "<order><item name=\"Red pen\" qty=\"3\"/><item name=\"Pocket atlas\" qty=\"2\"/>"
        "<item name=\"Unicorn\" qty=\"9\"/><item name=\"Desk lamp\"/></order>";
    const std::string body = post("order", order, "amount > 10 or qty > 5");
    EXPECT_EQ(rowNames(body), (std::vector<std::string>{"Pocket atlas", "Unicorn", "Desk lamp"})) << body;
    EXPECT_NE(body.find("<p class=\"total\">Total: 3 pieces, 79.80</p>"), std::string::npos) << body;
}

// The deployed layout: vek.cgi with catalog.VekRun beside it and the query compiler in
// its Cap folder, run as a web server runs it.
TEST(CatalogThroughTheRealProgram, PageQueryAndOrder) {
    // The process id keeps test programs running at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("vek-catalog-" + std::to_string(getpid()));
    fs::create_directories(dir / "Cap");
    // Overwriting is allowed because a process id can come round again and meet a directory that
    // an earlier run left behind.
    fs::copy_file(fs::path(VEK_BIN_DIR) / "vek.cgi", dir / "vek.cgi", fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(VEK_EXAMPLES_DIR) / "catalog.VekRun", dir / "catalog.VekRun",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(VEK_EXAMPLES_DIR) / "Cap" / "Query2Prolog.Cap", dir / "Cap" / "Query2Prolog.Cap",
                  fs::copy_options::overwrite_existing);
    const std::string program = (dir / "vek.cgi").string();

    // The query is encoded twice here too, as the real program decodes it in the same two steps.
    // It keeps only the books with a stock below 5.
    vek::testing::CgiResult get =
        vek::testing::runCgi(program, {{"REQUEST_METHOD", "GET"},
                                       {"QUERY_STRING", "capFile=catalog.VekRun&entryID=books&myQuery=" +
                                                            urlEncode(urlEncode("stock < 5"))},
                                       {"PATH_INFO", "/vek"}});
    EXPECT_EQ(get.statusLine, "200 OK");
    EXPECT_EQ(rowNames(get.body),
              (std::vector<std::string>{"Prolog primer", "Tom&#39;s cookbook", "Poems &lt;selected&gt;"}))
        << get.body;

    const std::string form = "capFile=catalog.VekRun&entryID=order&myInput=" +
                             urlEncode(urlEncode("<order><item name=\"Fountain pen\" qty=\"2\"/></order>"));
    vek::testing::CgiResult post =
        vek::testing::runCgi(program,
                             {{"REQUEST_METHOD", "POST"},
                              {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                              {"CONTENT_LENGTH", std::to_string(form.size())},
                              {"PATH_INFO", "/vek"}},
                             form);
    EXPECT_EQ(post.statusLine, "200 OK");
    // Two fountain pens at 129.00 each make 258.00.
    EXPECT_NE(post.body.find("<p class=\"total\">Total: 2 pieces, 258.00</p>"), std::string::npos)
        << post.body;

    // The overload with an error code does not throw on a file system error, so a failed clean-up
    // cannot fail the test.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
