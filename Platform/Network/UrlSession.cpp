#include "Platform/Network/UrlSession.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <curl/curl.h>

#include "Platform/Network/Url.h"

namespace {

// One request while it runs.
struct Transfer {
  UrlSession::Request request;
  UrlSession::Done done;
  CURL* easy = nullptr;
  std::string body;
  int fd = -1;
  uint64_t received = 0;
  bool overCap = false;
  int writeErrno = 0;
  std::string disposition;  // the "Content-Disposition" value of the latest answer
  char error[CURL_ERROR_SIZE] = {};
};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // Every answer (a redirect's too) begins with its status line; only the last one's headers count.
  if (startsWithNoCase(line, "HTTP/"))
    t->disposition.clear();
  else if (startsWithNoCase(line, "content-disposition:"))
    t->disposition = std::string(trimmed(line.substr(20)));
  return size * count;
}

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  if (t->request.maxBody != 0 && t->received + len > t->request.maxBody) {
    t->overCap = true;
    return 0;  // aborts the transfer
  }
  t->received += len;
  if (t->fd < 0) {
    t->body.append(data, len);
    return len;
  }
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::write(t->fd, data + done, len - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      t->writeErrno = errno;
      return 0;
    }
  }
  return len;
}

// Sockets close on exec, like every descriptor of ours, so no program we start holds a connection.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
  int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

void finish(Transfer& t, UrlSession::Response r) {
  if (t.fd >= 0) {
    ::close(t.fd);
    t.fd = -1;
    if (!r.ok) ::unlink(t.request.toFile.c_str());
  }
  try {
    t.done(std::move(r));
  } catch (...) {
    // A callback's failure is its own; the session serves the others on.
  }
}

UrlSession::Response failure(std::string error) {
  UrlSession::Response r;
  r.error = std::move(error);
  return r;
}

}  // namespace

class UrlSession::Impl {
 public:
  explicit Impl(Options options) : options_(std::move(options)) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, options_.maxPerHost);
  }

  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
    for (auto& t : incoming_) finish(*t, failure("the session was closed"));
    curl_multi_cleanup(multi_);
  }

  void start(Request request, Done done) {
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    t->done = std::move(done);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!stopping_) {
        incoming_.push_back(std::move(t));
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
      }
    }
    if (t) {
      finish(*t, failure("the session was closed"));
      return;
    }
    curl_multi_wakeup(multi_);
  }

 private:
  // Sets up the easy handle; false when the request cannot even start.
  bool prepare(Transfer& t) {
    if (!t.request.toFile.empty()) {
      t.fd = ::open(t.request.toFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (t.fd < 0) {
        finish(t, failure(std::string("cannot create the download file: ") + std::strerror(errno)));
        return false;
      }
    }
    CURL* e = curl_easy_init();
    if (!e) {
      finish(t, failure("out of memory"));
      return false;
    }
    t.easy = e;
    curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options_.caFile.c_str());
    if (!options_.userAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, options_.userAgent.c_str());
    const long idle = std::max<long>(1, static_cast<long>(options_.idle.count()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, idle);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, idle);
    if (t.request.deadline.count() > 0) {
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(t.request.deadline.count()));
    }
    if (t.request.maxBody != 0) {
      // Refuses an announced length above the cap before any byte arrives.
      curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.request.maxBody));
    }
    // Waits for a connection that can carry several requests at once (HTTP/2)
    // rather than opening another.
    curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    return true;
  }

  void complete(Transfer& t, CURLcode code) {
    Response r;
    r.ok = code == CURLE_OK;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &r.status);
    if (r.status != 0) {
      const char* last = nullptr;
      curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &last);
      if (last) r.url = last;
      r.suggestedName = UrlSession::dispositionName(t.disposition);
    }
    if (t.overCap) {
      r.ok = false;
      r.error = "the answer is larger than " + std::to_string(t.request.maxBody) + " bytes";
    } else if (t.writeErrno != 0) {
      r.ok = false;
      r.error = std::string("cannot write the download file: ") + std::strerror(t.writeErrno);
    } else if (!r.ok) {
      r.error = t.error[0] ? t.error : curl_easy_strerror(code);
    }
    // Half an answer is no answer.
    if (r.ok) r.body = std::move(t.body);
    curl_multi_remove_handle(multi_, t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
    finish(t, std::move(r));
  }

  void run() {
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> fresh;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) break;
        fresh.swap(incoming_);
      }
      for (auto& t : fresh) {
        if (!prepare(*t)) continue;
        curl_multi_add_handle(multi_, t->easy);
        CURL* key = t->easy;
        active.emplace(key, std::move(t));
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        auto it = active.find(m->easy_handle);
        if (it == active.end()) continue;
        CURLcode code = m->data.result;
        std::unique_ptr<Transfer> t = std::move(it->second);
        active.erase(it);
        complete(*t, code);
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    for (auto& [easy, t] : active) {
      curl_multi_remove_handle(multi_, easy);
      curl_easy_cleanup(easy);
      finish(*t, failure("the session was closed"));
    }
  }

  const Options options_;
  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::deque<std::unique_ptr<Transfer>> incoming_;  // guarded by mutex_
  bool stopping_ = false;                           // guarded by mutex_
  std::thread thread_;                              // started under mutex_ on first use
};

UrlSession::UrlSession(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

UrlSession::~UrlSession() = default;

void UrlSession::start(Request request, Done done) { impl_->start(std::move(request), std::move(done)); }

std::string UrlSession::dispositionName(std::string_view value) {
  std::string plain, extended;
  bool haveExtended = false;
  // Parameters after the type: name=value pairs separated by ";", values quoted or bare.
  size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string name(trimmed(value.substr(i, eq - i)));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t p = eq + 1;
    while (p < value.size() && (value[p] == ' ' || value[p] == '\t')) ++p;
    std::string v;
    bool valid = true;
    if (p < value.size() && value[p] == '"') {
      ++p;
      bool closed = false;
      for (; p < value.size(); ++p) {
        if (value[p] == '\\' && p + 1 < value.size())
          v += value[++p];
        else if (value[p] == '"') {
          closed = true;
          ++p;
          break;
        } else
          v += value[p];
      }
      valid = closed;
      i = value.find(';', p);
    } else {
      size_t end = value.find(';', p);
      v = std::string(trimmed(value.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p)));
      i = end;
    }
    if (!valid) break;
    if (name == "filename") {
      plain = v;
    } else if (name == "filename*") {
      // RFC 5987: charset'language'percent-encoded; only UTF-8 is read.
      size_t q1 = v.find('\''), q2 = q1 == std::string::npos ? q1 : v.find('\'', q1 + 1);
      if (q2 == std::string::npos || !startsWithNoCase(v, "utf-8'")) continue;
      auto decoded = Url::percentDecoded(std::string_view(v).substr(q2 + 1));
      if (decoded && decoded->find('\0') == std::string::npos) {
        extended = std::move(*decoded);
        haveExtended = true;
      }
    }
  }
  return haveExtended ? extended : plain;
}

UrlSession::Response UrlSession::fetch(Request request) {
  auto promise = std::make_shared<std::promise<Response>>();
  std::future<Response> answer = promise->get_future();
  start(std::move(request), [promise](Response r) { promise->set_value(std::move(r)); });
  return answer.get();
}
