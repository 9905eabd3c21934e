// The interface between the app and the helper daemon: two calls, each
// answered with one text. The daemon implements it once per connection; the
// app sends the calls as frames (Platform/Services/LocalService.h) whose first part
// is the call's selector.
//
// A call the daemon refuses is still answered: with the empty text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class HelperProtocol {
 public:
  using Reply = std::function<void(const std::string&)>;

  static constexpr const char* runSelector = "run:arg:list:withReply:";
  static constexpr const char* versionSelector = "versionWithReply:";

  virtual ~HelperProtocol() = default;

  // Runs operation `op` with its argument and list; `reply` gets its text.
  virtual void run(const std::string& op, const std::string& arg, const std::vector<std::string>& list,
                   const Reply& reply) = 0;
  // Answers the protocol version.
  virtual void version(const Reply& reply) = 0;

  // The parts of a frame for each call.
  static std::vector<std::string> runCall(const std::string& op, const std::string& arg,
                                          const std::vector<std::string>& list);
  static std::vector<std::string> versionCall();

  // Calls `target` for the frame `parts`; false (and no call) when the parts
  // are not one of the two calls.
  static bool dispatch(HelperProtocol& target, const std::vector<std::string>& parts, const Reply& reply);
};
