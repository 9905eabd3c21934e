#include "Platform/Services/Log.h"

#include <syslog.h>
#include <systemd/sd-journal.h>

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace Log {
namespace {

std::mutex sinkMutex;
Sink sink;  // guarded by sinkMutex

int priority(Level level) {
  switch (level) {
    case Level::error:
      return LOG_ERR;
    case Level::notice:
      return LOG_NOTICE;
    case Level::debug:
      return LOG_DEBUG;
  }
  return LOG_NOTICE;
}

}  // namespace

void setSinkForTesting(Sink s) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  sink = std::move(s);
}

void Logger::write(Level level, const std::string& message) const {
  {
    std::lock_guard<std::mutex> lock(sinkMutex);
    if (sink) {
      sink(level, category_, message);
      return;
    }
  }
  // sd_journal_send reports success when there is no journal at all.
  int r = ::access("/run/systemd/journal/socket", W_OK) != 0
              ? -1
              : sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=%i", priority(level), "SYSLOG_IDENTIFIER=%s",
                                subsystem_.c_str(), "VANTORO_CATEGORY=%s", category_.c_str(), nullptr);
  // No journal socket (a container, a system without systemd): standard error.
  if (r < 0) std::fprintf(stderr, "%s[%s]: %s\n", subsystem_.c_str(), category_.c_str(), message.c_str());
}

}  // namespace Log
