// The worker's request loop over libfcgi, and the streams over its request streams.
#include "front/fastcgi_worker.h"

#include <fcgiapp.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <iostream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>

#include "component/image_cache.h"
#include "front/request_host.h"
#include "front/request_log.h"
#include "platform/cgi_request.h"
#include "platform/memory_budget.h"

namespace vek::front {

namespace {

// A request stream of libfcgi as a std::streambuf: reads through a buffer of its own,
// writes straight into the library's buffer. A flush leaves the bytes there: the
// response's last bytes go to the server when the request is finished, after its log
// lines (a server that has the whole response may close the connection at once).
class FcgiStreamBuffer : public std::streambuf {
  public:
    explicit FcgiStreamBuffer(FCGX_Stream* stream) : stream_(stream) {}

  protected:
    int_type underflow() override {
        const int read = FCGX_GetStr(input_, static_cast<int>(sizeof input_), stream_);
        if (read <= 0) return traits_type::eof();
        setg(input_, input_, input_ + read);
        return traits_type::to_int_type(*gptr());
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        return FCGX_PutChar(c, stream_) < 0 ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::streamsize written = 0;
        while (written < count) {
            // FCGX_PutStr takes an int count.
            const int piece = static_cast<int>(std::min<std::streamsize>(count - written, 1 << 20));
            if (FCGX_PutStr(text + written, piece, stream_) != piece) break;
            written += piece;
        }
        return written;
    }
    int sync() override { return FCGX_GetError(stream_) == 0 ? 0 : -1; }

  private:
    FCGX_Stream* stream_;
    char input_[8192];
};

// Set by SIGTERM, SIGINT and SIGUSR1. While the worker waits for a request the handler
// ends the process itself: nothing is in progress, and the wait would not end for the
// signal.
volatile std::sig_atomic_t stopAfterRequest = 0;
volatile std::sig_atomic_t waitingForRequest = 0;

void onStopSignal(int) {
    stopAfterRequest = 1;
    if (waitingForRequest != 0) _exit(0);
}

bool installWorkerSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool installed = true;
    // SIGUSR1 is libfcgi's own request to end gracefully (multiwatch's default signal).
    for (const int signal : {SIGTERM, SIGINT, SIGUSR1})
        installed = sigaction(signal, &action, nullptr) == 0 && installed;
    return installed;
}

// The request's variables: its FastCGI parameters. The settings (VEK_*) that a request
// does not carry come from the worker's environment, where the server that started the
// worker may have put them.
platform::EnvLookup requestEnvironment(FCGX_ParamArray parameters, const platform::EnvLookup& worker) {
    return [parameters, &worker](std::string_view name) -> std::optional<std::string> {
        const std::string key(name);
        if (const char* value = FCGX_GetParam(key.c_str(), parameters)) return std::string(value);
        if (name.starts_with("VEK_")) return worker(name);
        return std::nullopt;
    };
}

// The request's log lines go to the server on the request's error stream, before the
// rest of the response; when the server has already closed the connection (its time-out
// came first, or the client left), to the worker's own standard error, which the server
// that started the worker also logs.
void deliverLog(FCGX_Request& request, const std::string& lines) {
    if (lines.empty()) return;
    const int length = static_cast<int>(std::min<std::size_t>(lines.size(), 1u << 30));
    if (FCGX_PutStr(lines.data(), length, request.err) == length && FCGX_FFlush(request.err) == 0) return;
    std::size_t written = 0;
    while (written < lines.size()) {
        const ssize_t count = ::write(2, lines.data() + written, lines.size() - written);
        if (count <= 0) return;
        written += static_cast<std::size_t>(count);
    }
}

// Blocks that the allocator keeps free beyond this are given back after a request.
constexpr std::size_t kKeptFreeBytes = std::size_t{8} << 20;

void giveBackMemory() {
    const struct mallinfo2 info = mallinfo2();
    if (info.fordblks > kKeptFreeBytes) malloc_trim(0);
}

// Every request builds a machine and a compiler and drops them again. With the
// allocator's default the heap would shrink at the end of each request and grow again at
// the start of the next, every page faulted in and zeroed by the system anew; kept, the
// next request reuses the pages. giveBackMemory shrinks it between requests instead.
// (Blocks from the memory budget's mapping size on stay mappings of their own, which go
// back to the system when they are freed.)
void keepHeapBetweenRequests() {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

}  // namespace

bool startedAsFastCgiWorker() {
    return FCGX_IsCGI() == 0;
}

int serveFastCgi() {
    const platform::EnvLookup worker = platform::processEnvironment();
    if (FCGX_Init() != 0 || !installWorkerSignals()) {
        std::cerr << formatLogLine(std::time(nullptr), "vek.cgi", "", "",
                                   "the FastCGI worker cannot start: libfcgi or its signal handlers failed");
        return 1;
    }
    keepHeapBetweenRequests();
    component::ImageCache images;
    FCGX_Request request;
    FCGX_InitRequest(&request, 0, 0);
    const RequestHost host{.lastResort = LastResort::End, .images = &images};
    // The next request's machine is made while the worker waits for the request, after
    // the last one's is gone.
    std::unique_ptr<TWebModule1> next = prepareModule();
    while (stopAfterRequest == 0) {
        waitingForRequest = 1;
        const int accepted = stopAfterRequest != 0 ? -1 : FCGX_Accept_r(&request);
        waitingForRequest = 0;
        if (accepted < 0) break;
        std::unique_ptr<TWebModule1> used;
        {
            FcgiStreamBuffer inBuffer(request.in), outBuffer(request.out);
            std::istream in(&inBuffer);
            std::ostream out(&outBuffer);
            std::ostringstream log;
            used = answerRequest(requestEnvironment(request.envp, worker), in, out, log, host, std::move(next));
            deliverLog(request, log.str());
        }
        // The response goes out before the request's machine is taken apart.
        FCGX_Finish_r(&request);
        used.reset();
        giveBackMemory();
        next = prepareModule();
    }
    FCGX_Free(&request, 1);
    return 0;
}

}  // namespace vek::front
