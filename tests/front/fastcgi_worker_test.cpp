// vek.cgi as a FastCGI worker, driven without a web server: the test binds the listening
// socket, starts the worker on it as a FastCGI server would, and sends each request
// through libfcgi's own client (cgi-fcgi), one at a time, to the same process. Answers
// must be those of the CGI program; runs that reach a limit are answered as the CGI
// program answers them and the worker goes on; stop signals end it between requests.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "front/limit_cases.h"
#include "support/cgi_process.h"
#include "support/image_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace vek::testing;
using Variables = std::map<std::string, std::string>;

constexpr const char* kClient = "/usr/bin/cgi-fcgi";

// The variables of a request to "/vek": a GET with the query, or a POST of a form-encoded
// body when there is one.
Variables requestVariables(const std::string& query, const std::string& body) {
    Variables env = {{"REQUEST_METHOD", body.empty() ? "GET" : "POST"},
                     {"QUERY_STRING", body.empty() ? query : ""},
                     {"PATH_INFO", "/vek"}};
    if (!body.empty()) {
        env["CONTENT_LENGTH"] = std::to_string(body.size());
        env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    }
    return env;
}

// One worker process on a socket of its own; its standard error goes to a file.
class Worker {
  public:
    Worker(const fs::path& dir, const Variables& env) : socket_(dir / "worker.sock"), log_(dir / "worker.log") {
        fs::remove(socket_);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0)
            throw std::runtime_error("cannot listen on " + socket_.string());
        std::vector<std::string> envText;
        for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& text : envText) envp.push_back(text.data());
        envp.push_back(nullptr);
        const std::string program = (dir / "vek.cgi").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(listener, 0);
            const int err = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(err, 2);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::close(listener);
    }
    ~Worker() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    CgiResult request(const std::string& query, const std::string& body = {}, const Variables& extra = {}) const {
        Variables env = requestVariables(query, body);
        for (const auto& [name, value] : extra) env[name] = value;
        return runCgiCommand({kClient, "-bind", "-connect", socket_.string()}, env, body);
    }

    bool running() const { return pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == 0; }
    // The exit status once the worker has ended within seconds; -1 while it runs.
    int waitForEnd(double seconds) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (!running()) return WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    pid_t pid() const { return pid_; }
    long residentKb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }
    std::string log() const {
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    fs::path socket_, log_;
    pid_t pid_ = -1;
    mutable int status_ = 0;
};

class FastCgiWorker : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(makeLimitSite("vek-fastcgi"));
        fs::create_directories(*dir_ / "Cap");
        fs::copy_file(fs::path(VEK_EXAMPLES_DIR) / "catalog.VekRun", *dir_ / "catalog.VekRun",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(VEK_EXAMPLES_DIR) / "Cap" / "Query2Prolog.Cap", *dir_ / "Cap" / "Query2Prolog.Cap",
                      fs::copy_options::overwrite_existing);
    }
    static void TearDownTestSuite() {
        removeSite(*dir_);
        delete dir_;
    }
    void SetUp() override {
        if (::access(kClient, X_OK) != 0) GTEST_SKIP() << kClient << " is missing (Debian: libfcgi-bin)";
    }
    static void writeImage(const std::string& name, const std::string& program) {
        std::ofstream(*dir_ / name, std::ios::binary) << compileImage(program);
    }
    // The same request through the CGI program.
    static CgiResult cgiRequest(const std::string& query, const std::string& body = {}) {
        return runCgi((*dir_ / "vek.cgi").string(), requestVariables(query, body), body);
    }
    // A log line without its time stamp.
    static std::string untimed(const std::string& log) {
        std::istringstream lines(log);
        std::string line, out;
        while (std::getline(lines, line)) out += line.substr(std::min(line.find(' '), line.size())) + "\n";
        return out;
    }

    static fs::path* dir_;
};

fs::path* FastCgiWorker::dir_ = nullptr;

// Requests of every kind, one worker for all of them: the same status line, headers,
// body and log line as the CGI program gives each.
TEST_F(FastCgiWorker, AnswersEveryRequestAsTheCgiProgramDoes) {
    const struct {
        const char* query;
        const char* body;
    } requests[] = {
        {"capFile=catalog.VekRun&entryID=all", ""},
        {"capFile=catalog.VekRun&entryID=garden", ""},
        {"capFile=catalog.VekRun&entryID=all&myQuery=price%20%3E%20100", ""},
        {"capFile=catalog.VekRun&entryID=all&myQuery=price%20%3E", ""},
        {"capFile=catalog.VekRun&entryID=1abc", ""},
        {"capFile=nosuch.VekRun&entryID=all", ""},
        {"capFile=..%2F%3Cx%3E.txt&entryID=all", ""},
        {"entryID=all", ""},
        {"capFile=catalog.VekRun&entryID=all&myQuery=%25zz", ""},
        {"", "capFile=catalog.VekRun&entryID=order&myInput=%3Corder%3E%3Citem+name%3D%22Red+pen%22+qty%3D%223%22%2F%3E"
             "%3Citem+name%3D%22Kite%22%2F%3E%3C%2Forder%3E"},
        {"", "capFile=catalog.VekRun"},
    };
    Worker worker(*dir_, {});
    for (const auto& r : requests) {
        SCOPED_TRACE(std::string(r.query) + r.body);
        const std::size_t logged = worker.log().size();
        const CgiResult fast = worker.request(r.query, r.body);
        const CgiResult cgi = cgiRequest(r.query, r.body);
        EXPECT_EQ(fast.statusLine, cgi.statusLine);
        EXPECT_EQ(fast.headers, cgi.headers);
        EXPECT_EQ(fast.body, cgi.body);
        // The request's log line goes to the server with the request, not to the worker's
        // own standard error.
        EXPECT_EQ(untimed(fast.err), untimed(cgi.err));
        EXPECT_EQ(worker.log().size(), logged);
    }
    EXPECT_TRUE(worker.running());
}

// Each run that reaches a limit is answered as the CGI program answers it, and the same
// worker then serves a normal request with its memory back near what it held before. A
// run stuck in one cell is the exception: only ending the process stops it, so the
// worker logs and ends, and the server starts another.
TEST_F(FastCgiWorker, RunsAtTheirLimitsAreAnsweredAndTheWorkerGoesOn) {
    auto worker = std::make_unique<Worker>(*dir_, Variables{});
    ASSERT_EQ(worker->request("capFile=catalog.VekRun&entryID=all").statusLine, "200 OK");
    [[maybe_unused]] const long idleKb = worker->residentKb();
    for (const LimitCase& c : kCases) {
        SCOPED_TRACE(c.what);
        writeImage("limits.VekRun", c.program);
        const auto start = std::chrono::steady_clock::now();
        const CgiResult result = worker->request("capFile=limits.VekRun&entryID=abc", {},
                                                 {{"VEK_TIME_LIMIT", c.timeLimit}, {"VEK_MEMORY_LIMIT", c.memoryLimit}});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(seconds, c.atLeastSeconds);
        EXPECT_LE(seconds, c.atMostSeconds * kSlowdown);
        if (c.program == kStuck) {
            EXPECT_EQ(result.raw, "");
            EXPECT_GE(worker->waitForEnd(5), 1);
            const std::string log = worker->log();
            EXPECT_TRUE(log.ends_with(" vek.cgi capFile=\"limits.VekRun\" entryID=\"abc\": time limit of 1 s reached; "
                                      "the run did not stop, and the worker was ended\n"))
                << log;
            worker = std::make_unique<Worker>(*dir_, Variables{});
            continue;
        }
        EXPECT_EQ(result.statusLine, "200 OK");
        EXPECT_EQ(result.body, c.body);
        if (c.cause.empty())
            EXPECT_EQ(result.err, "");
        else
            EXPECT_TRUE(result.err.ends_with(" vek.cgi capFile=\"limits.VekRun\" entryID=\"abc\": " + c.cause + "\n"))
                << result.err;
        const pid_t pid = worker->pid();
        const CgiResult next = worker->request("capFile=catalog.VekRun&entryID=books");
        EXPECT_EQ(worker->pid(), pid);
        EXPECT_EQ(next.statusLine, "200 OK");
        EXPECT_NE(next.body.find("<td>Prolog primer</td>"), std::string::npos) << next.body;
        EXPECT_EQ(next.err, "");
#ifndef __SANITIZE_ADDRESS__
        EXPECT_LE(worker->residentKb(), idleKb + 16 * 1024) << "idle: " << idleKb << " kB";
#endif
    }
}

// A setting comes from the request when the server passes it there, else from the
// worker's environment.
TEST_F(FastCgiWorker, SettingsComeFromTheRequestThenFromTheWorker) {
    writeImage("loop.VekRun", "getFromQuolvin(E, L) :- repeat, fail.\n" + kPrint);
    Worker worker(*dir_, {{"VEK_TIME_LIMIT", "0.5"}});
    const CgiResult fromWorker = worker.request("capFile=loop.VekRun&entryID=abc");
    EXPECT_TRUE(fromWorker.err.ends_with(": time limit of 0.5 s reached\n")) << fromWorker.err;
    const CgiResult fromRequest = worker.request("capFile=loop.VekRun&entryID=abc", {}, {{"VEK_TIME_LIMIT", "1"}});
    EXPECT_TRUE(fromRequest.err.ends_with(": time limit of 1 s reached\n")) << fromRequest.err;
    const CgiResult silenced = worker.request("capFile=catalog.VekRun&entryID=1abc", {}, {{"VEK_LOG", "off"}});
    EXPECT_EQ(silenced.body, "Invalid query ID");
    EXPECT_EQ(silenced.err, "");
}

// SIGTERM ends an idle worker at once; one that is answering a request finishes it first,
// and the run is not stopped by the signal.
TEST_F(FastCgiWorker, StopSignalsEndTheWorkerBetweenRequests) {
    for (const int signal : {SIGTERM, SIGINT, SIGUSR1}) {
        SCOPED_TRACE(signal);
        Worker idle(*dir_, {});
        ASSERT_EQ(idle.request("capFile=catalog.VekRun&entryID=all").statusLine, "200 OK");
        ::kill(idle.pid(), signal);
        EXPECT_EQ(idle.waitForEnd(2), 0);
    }
    writeImage("loop.VekRun", "getFromQuolvin(E, L) :- repeat, fail.\n" + kPrint);
    Worker busy(*dir_, {});
    std::thread late([&busy] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(busy.pid(), SIGTERM);
    });
    const CgiResult answered = busy.request("capFile=loop.VekRun&entryID=abc", {}, {{"VEK_TIME_LIMIT", "1"}});
    late.join();
    EXPECT_EQ(answered.statusLine, "200 OK");
    EXPECT_TRUE(answered.err.ends_with(": time limit of 1 s reached\n")) << answered.err;
    EXPECT_EQ(busy.waitForEnd(2), 0);
}

}  // namespace
