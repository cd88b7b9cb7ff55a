// Runs a program as a real process: arguments, an exact environment (or the parent's),
// bytes on its standard input; collects its standard output and standard error.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Starts a child process with its three standard streams on pipes, then serves all of them from a
// single poll loop until both output pipes reach end of file. Feeding input and draining output
// together matters, since a child blocked on a full output pipe would stop reading its input. The
// same loop delivers the optional late signal and enforces the time limit. Only after it ends is
// the child reaped, which yields the exit status and memory figure.
extern char** environ;

namespace vek::testing {

struct ProcessResult {
    int exitStatus = -1;  // exit code, or -signal when killed by one
    // Tells a kill by the time limit from a SIGKILL of other origin, as both give exitStatus -9.
    bool timedOut = false;
    std::string out;
    std::string err;
    double seconds = 0;       // from the start until the process ended
    long peakResidentKb = 0;  // the most memory it held at once
};

// A signal sent to the process once it has run for a while.
struct LateSignal {
    int signal = 0;
    // Counted from just before the fork, so the child's own start-up time is included.
    int afterMilliseconds = 0;
};

// Without env the child inherits the parent's environment, while an empty map gives it an empty
// one. argv must not be empty, and argv[0] must be a path, because execve does not search PATH. A
// failed exec shows up as exit status 127, not as an exception.
inline ProcessResult runProcess(const std::vector<std::string>& argv,
                                const std::optional<std::map<std::string, std::string>>& env = std::nullopt,
                                const std::string& input = {}, int timeoutSeconds = 60,
                                std::optional<LateSignal> lateSignal = std::nullopt) {
    int toChild[2], fromChild[2], errChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0 || pipe(errChild) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> envText;
    if (env)
        for (const auto& [name, value] : *env) envText.push_back(name + "=" + value);
    // Pointers are taken only once envText is complete, because growing the vector could move the
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        dup2(errChild[1], 2);
        // The child must drop its copy of the input pipe's write end, or it would never see end of
        // file on standard input.
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1], errChild[0], errChild[1]}) close(fd);
        execve(argp[0], argp.data(), env ? envp.data() : environ);
        // Leaves without running exit handlers or flushing stdio buffers copied from the parent.
        _exit(127);
    }
    // While the parent held the write ends of the output pipes, its reads could never reach end of
    // file.
    close(toChild[0]);
    close(fromChild[1]);
    close(errChild[1]);
    // A child may exit without reading all its input. The write then fails with EPIPE instead of
    // killing the parent, and the setting stays in force for the whole process.
    signal(SIGPIPE, SIG_IGN);
    // A blocking write of a large input would stall the loop while the child waits for its output
    // to be drained.
    fcntl(toChild[1], F_SETFL, O_NONBLOCK);
    bool inputOpen = true;
    if (input.empty()) {
        close(toChild[1]);
        inputOpen = false;
    }
    ProcessResult result;
    std::size_t written = 0;
    bool outOpen = true, errOpen = true;
    int waitedMs = 0;
    while (outOpen || errOpen) {
        // poll skips negative descriptors and reports no events for them, so closed streams keep
        // their slots.
        pollfd fds[3] = {{outOpen ? fromChild[0] : -1, POLLIN, 0},
                         {errOpen ? errChild[0] : -1, POLLIN, 0},
                         {inputOpen ? toChild[1] : -1, POLLOUT, 0}};
        int wait = 100;
        if (lateSignal) {
            const auto due = start + std::chrono::milliseconds(lateSignal->afterMilliseconds);
            // Rounding up keeps a remainder of 0.4 ms at 1, so the signal is not sent early.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                kill(pid, lateSignal->signal);
                lateSignal.reset();
            } else {
                wait = static_cast<int>(std::min<long long>(wait, left.count()));
            }
        }
        int ready = poll(fds, 3, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            waitedMs += 100;
            if (waitedMs > timeoutSeconds * 1000) {
                kill(pid, SIGKILL);
                result.timedOut = true;
                break;
            }
            continue;
        }
        if (inputOpen && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(toChild[1], input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // EAGAIN only means the pipe is full, so the rest waits for the next round. Any other
            // error ends the input.
            if ((n < 0 && errno != EAGAIN) || written >= input.size()) {
                close(toChild[1]);
                inputOpen = false;
            }
        }
        auto drain = [](int fd, bool& open, std::string& into, short revents) {
            if (!(revents & (POLLIN | POLLHUP | POLLERR))) return;
            char buffer[65536];
            ssize_t n = read(fd, buffer, sizeof buffer);
            // A hang-up alone does not close the stream, since unread bytes may remain. Only a
            // read that returns nothing does.
            if (n <= 0) open = false;
            else into.append(buffer, static_cast<std::size_t>(n));
        };
        if (outOpen) drain(fromChild[0], outOpen, result.out, fds[0].revents);
        if (errOpen) drain(errChild[0], errOpen, result.err, fds[1].revents);
    }
    if (inputOpen) close(toChild[1]);
    close(fromChild[0]);
    close(errChild[0]);
    int status = 0;
    rusage usage{};
    // Unlike getrusage for all children, wait4 reports this child's usage, so earlier runs do not
    // affect the peak.
    wait4(pid, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakResidentKb = usage.ru_maxrss;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}

}  // namespace vek::testing
