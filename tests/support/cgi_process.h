// Runs a CGI program as a real process with a given environment and request body, and
// splits what it wrote into status, headers and body.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vek::testing {

struct CgiResult {
    int exitStatus = -1;      // exit code, or -signal when killed
    std::string raw;          // everything written to standard output
    std::string statusLine;   // e.g. "200 OK"
    std::map<std::string, std::string> headers;
    std::string body;
};

// Runs program with exactly the variables in env, writes body to its standard input,
// and collects its standard output. Kills it after timeoutSeconds.
inline CgiResult runCgi(const std::string& program, const std::map<std::string, std::string>& env,
                        const std::string& body = {}, int timeoutSeconds = 60) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[0]);
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    signal(SIGPIPE, SIG_IGN);
    // Write the body in the background of the read loop so a large body cannot deadlock.
    std::size_t written = 0;
    if (body.empty()) close(toChild[1]);
    fcntl(toChild[1], F_SETFL, O_NONBLOCK);
    CgiResult result;
    bool inputOpen = !body.empty();
    int waitedMs = 0;
    for (;;) {
        pollfd fds[2] = {{fromChild[0], POLLIN, 0}, {inputOpen ? toChild[1] : -1, POLLOUT, 0}};
        int ready = poll(fds, 2, 100);
        if (ready == 0) {
            waitedMs += 100;
            if (waitedMs > timeoutSeconds * 1000) {
                kill(pid, SIGKILL);
                break;
            }
            continue;
        }
        if (ready < 0 && errno == EINTR) continue;
        if (inputOpen && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(toChild[1], body.data() + written, body.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN) written = body.size();
            if (written >= body.size()) {
                close(toChild[1]);
                inputOpen = false;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            ssize_t n = read(fromChild[0], buffer, sizeof buffer);
            if (n <= 0) break;
            result.raw.append(buffer, static_cast<std::size_t>(n));
        }
    }
    if (inputOpen) close(toChild[1]);
    close(fromChild[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);

    std::size_t end = result.raw.find("\r\n\r\n");
    std::string head = end == std::string::npos ? result.raw : result.raw.substr(0, end);
    result.body = end == std::string::npos ? std::string() : result.raw.substr(end + 4);
    std::size_t pos = 0;
    while (pos < head.size()) {
        std::size_t eol = head.find("\r\n", pos);
        if (eol == std::string::npos) eol = head.size();
        std::string line = head.substr(pos, eol - pos);
        std::size_t colon = line.find(": ");
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 2);
            if (name == "Status") result.statusLine = value;
            result.headers[name] = value;
        }
        pos = eol + 2;
    }
    return result;
}

}  // namespace vek::testing
