/*
 * Frames travel as lists of text parts: runCall and versionCall build them for the sender, and
 * dispatch checks selector and part count before it calls the target.
 */
#include "VantoroShared/HelperProtocol.h"

std::vector<std::string> HelperProtocol::runCall(const std::string& op, const std::string& arg,
                                                 const std::vector<std::string>& list) {
  std::vector<std::string> parts;
  parts.reserve(list.size() + 3);
  parts.push_back(runSelector);
  parts.push_back(op);
  parts.push_back(arg);
  parts.insert(parts.end(), list.begin(), list.end());
  return parts;
}

std::vector<std::string> HelperProtocol::versionCall() { return {versionSelector}; }

bool HelperProtocol::dispatch(HelperProtocol& target, const std::vector<std::string>& parts, const Reply& reply) {
  if (parts.size() == 1 && parts[0] == versionSelector) {
    target.version(reply);
    return true;
  }
  if (parts.size() >= 3 && parts[0] == runSelector) {
    // Parts 0 to 2 are selector, operation and argument: five parts give a list of two, three an
    // empty one.
    std::vector<std::string> list(parts.begin() + 3, parts.end());
    target.run(parts[1], parts[2], list, reply);
    return true;
  }
  return false;
}
