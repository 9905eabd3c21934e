// The unified log: messages of a subsystem and category.
//
// Stand-in for the platform's unified logging: messages go to the systemd
// journal (SYSLOG_IDENTIFIER = the subsystem, VANTORO_CATEGORY = the
// category), or to standard error where there is no journal. A message is
// written as given: the journal has no privacy markers to hide parts of it.
// Thread-safe.
#pragma once

#include <functional>
#include <string>

namespace Log {

enum class Level { error, notice, debug };

class Logger {
 public:
  Logger(std::string subsystem, std::string category)
      : subsystem_(std::move(subsystem)), category_(std::move(category)) {}
  void error(const std::string& message) const { write(Level::error, message); }
  // The everyday level: worth keeping, not an error (the journal's "notice").
  void notice(const std::string& message) const { write(Level::notice, message); }
  void write(Level level, const std::string& message) const;

 private:
  std::string subsystem_;
  std::string category_;
};

// Tests see every message here instead of the journal; an empty function
// restores the journal.
using Sink = std::function<void(Level, const std::string& category, const std::string& message)>;
void setSinkForTesting(Sink sink);

}  // namespace Log
