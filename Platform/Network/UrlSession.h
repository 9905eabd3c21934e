// HTTPS requests and downloads for the whole process.
//
// Stand-in for the platform's URL session, on libcurl: one multi handle
// driven by one thread of the session's own, which every request shares, so
// connections to a host are reused and at most `maxPerHost` are open to it
// at once. Only "https" is spoken, redirects included (at most 10), and the
// peer's certificate and host name are always verified. No cookies, cache or
// stored credentials. A request ends when it is answered, when nothing
// arrives for `idle` (connecting included), at its deadline, or when its
// body passes its cap; the last two count as transport errors.
//
// Differences: the idle time is whole seconds; a request waiting for a free
// connection to its host already counts towards its deadline.
//
// start() and fetch() may be called from any thread; `done` callbacks run on
// the session's thread, one at a time, and must return quickly (hand the
// response to another thread). Destroying the session ends every request
// still running with a transport error.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class UrlSession {
 public:
  struct Options {
    std::string caFile;  // trust only the certificates in this PEM file (tests); empty: the system's
    std::string userAgent;
    long maxPerHost = 6;
    std::chrono::seconds idle{20};
  };

  struct Request {
    std::string url;
    std::chrono::milliseconds deadline{0};  // whole request, 0: none
    uint64_t maxBody = 0;                   // bytes, 0: no cap
    // When set, the body goes to a new file at this path (created with mode
    // 0600, never replacing anything) instead of `Response::body`; the file
    // is removed again when the request fails.
    std::string toFile{};
  };

  struct Response {
    bool ok = false;    // an answer arrived in full, whatever its status
    long status = 0;    // HTTP status of the last answer; 0 when none arrived
    std::string body;   // empty when written to a file
    std::string error;  // what went wrong when !ok
    std::string url;    // the address that gave the last answer (after redirects); empty when none
    // The file name the last answer's "Content-Disposition" suggests, as
    // sent (it may hold "/"); empty without one.
    std::string suggestedName;
  };

  using Done = std::function<void(Response)>;

  explicit UrlSession(Options options);
  ~UrlSession();
  UrlSession(const UrlSession&) = delete;
  UrlSession& operator=(const UrlSession&) = delete;

  // Starts a GET of `request.url`; `done` is called exactly once.
  void start(Request request, Done done);

  // The file name of a "Content-Disposition" header value: "filename*"
  // (UTF-8, percent-decoded) before "filename" (quoted or a token); empty
  // when there is neither or it cannot be read.
  static std::string dispositionName(std::string_view value);

  // start() and wait for its end.
  // REQUIRES: not called from a `done` callback (it would wait forever).
  Response fetch(Request request);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
