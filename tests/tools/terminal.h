// vek on a pseudo-terminal, for the tests of its interactive toplevel.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vek::testing {

inline const std::string kVekProgram = std::string(VEK_BIN_DIR) + "/vek";
inline constexpr int kTerminalWaitMs = 10000;

// vek on the slave side of a pseudo-terminal, with HOME set to a directory of the test
// (for the history file) and a known terminal type. Everything is bounded in time; the
// child is killed when the test ends.
class Terminal {
    using Clock = std::chrono::steady_clock;

  public:
    // workingDirectory: where vek runs ("" for the test's own).
    Terminal(const std::filesystem::path& home, std::vector<std::string> args = {},
             const std::filesystem::path& workingDirectory = {}) {
        args.insert(args.begin(), kVekProgram);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::string homeVariable = "HOME=" + home.string();
        std::string termVariable = "TERM=xterm";
        char* envp[] = {homeVariable.data(), termVariable.data(), nullptr};
        winsize size{};
        size.ws_row = 40;
        size.ws_col = 200;  // wide enough that no echoed line wraps
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
            execve(argv[0], argv.data(), envp);
            _exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool started() const { return pid_ > 0 && master_ >= 0; }

    // Waits until the terminal is in canonical mode (the toplevel runs a query) or out of
    // it (the toplevel reads keys).
    bool awaitMode(bool canonical, int timeoutMs = kTerminalWaitMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            termios mode{};
            if (tcgetattr(master_, &mode) != 0) return false;
            if (((mode.c_lflag & ICANON) != 0) == canonical) return true;
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Types keys once the toplevel reads from the terminal: its line editor and its key
    // prompt leave canonical mode only after the prompt is shown, and keys typed before
    // that would be taken by the terminal's own line editing.
    bool type(std::string_view keys) {
        if (!awaitMode(false)) return false;
        send(keys);
        return true;
    }

    // Sends keys at once, whatever the terminal's mode.
    void send(std::string_view keys) {
        while (!keys.empty()) {
            ssize_t written = write(master_, keys.data(), keys.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return;
            keys.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    // Waits until the output after the previous match holds text, and moves past it.
    bool expect(std::string_view text, int timeoutMs = kTerminalWaitMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            std::size_t found = output_.find(text, position_);
            if (found != std::string::npos) {
                position_ = found + text.size();
                return true;
            }
            if (Clock::now() >= deadline || !readSome(deadline)) return false;
        }
    }

    // Waits for the process to end: its exit status, or -1 when it is still running.
    int waitExit(int timeoutMs = kTerminalWaitMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // What the process wrote just before it ended may still wait in the terminal.
                while (readSome(Clock::now() + std::chrono::milliseconds(50))) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (!readSome(std::min(deadline, Clock::now() + std::chrono::milliseconds(50))))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    // Everything the terminal showed, for failure messages.
    const std::string& output() const { return output_; }
    // The output after the previous match.
    std::string rest() const { return output_.substr(position_); }

  private:
    // Reads what is available before the deadline; false when nothing came.
    bool readSome(Clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd descriptor{master_, POLLIN, 0};
        if (poll(&descriptor, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) return false;
        char buffer[4096];
        ssize_t got = read(master_, buffer, sizeof buffer);
        if (got <= 0) return false;  // EIO once the child has closed the terminal
        output_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    std::string output_;
    std::size_t position_ = 0;
};

// A home directory of its own for each test (the history file lives there).
class ToplevelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() / ("vek-toplevel-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    std::filesystem::path historyFile() const { return home_ / ".vek_history"; }
    std::filesystem::path home_;
};

}  // namespace vek::testing
