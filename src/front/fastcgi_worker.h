// The FastCGI worker: vek.cgi started by a FastCGI server (lighttpd's bin-path,
// spawn-fcgi, multiwatch, mod_fcgid) finds the server's listening socket on its standard
// input and answers the requests that come on it, one at a time, through libfcgi.
//
// Each request is answered exactly as the CGI program answers it (answerRequest), on a
// machine of its own made fresh for it: what one request asserts, declares, collects in
// the depot or changes in the working directory is gone when the next one starts. The
// images are read once and kept while their files are unchanged (ImageCache); the
// settings are read per request, from its parameters first and then from the worker's
// environment, so that a server can set them per directory. A request's log lines go to
// its FastCGI error stream, which the server writes to its log.
//
// SIGTERM and SIGINT end the worker once its current request is answered (at once when
// it waits for one). Memory that a request's runs took is given back to the system
// before the next request is accepted.
#pragma once

namespace vek::front {

// True when the standard input is a listening socket: a FastCGI server started the
// process.
bool startedAsFastCgiWorker();

// Serves requests until a stop signal or the end of the listening socket; the process's
// exit status.
int serveFastCgi();

}  // namespace vek::front
