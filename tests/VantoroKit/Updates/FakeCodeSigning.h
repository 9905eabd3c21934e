// Code signatures for the update tests, which Linux has none of: a bundle is
// signed by the team named in its "Contents/_CodeSignature/team" file. It is
// valid when it is intact by the system's rules; its designated requirement
// is "team <id>", which a bundle meets when it is intact and has that team.
#pragma once

#include <optional>
#include <string>

#include "Platform/Apps/CodeSigning.h"
#include "tests/TestEnv.h"

namespace fakesigning {

inline std::string teamFile(const std::string& bundle) { return bundle + "/Contents/_CodeSignature/team"; }

class FakeCodeSigning : public CodeSigning {
 public:
  Status check(const std::string& path, uint32_t flags, const std::optional<std::string>& requirement) const override {
    Status intact = CodeSigning::system().check(path, flags);
    if (!requirement || intact != Status::valid) return intact;
    auto team = teamOf(path);
    return team && "team " + *team == *requirement ? Status::valid : Status::invalid;
  }
  std::optional<SigningInfo> signingInformation(const std::string& path) const override {
    auto info = CodeSigning::system().signingInformation(path);
    if (info) info->teamIdentifier = teamOf(path);
    return info;
  }
  std::optional<std::string> designatedRequirement(const std::string& path) const override {
    auto team = teamOf(path);
    if (!team) return std::nullopt;
    return "team " + *team;
  }

 private:
  static std::optional<std::string> teamOf(const std::string& bundle) {
    std::string t = testenv::readFile(teamFile(bundle));
    if (t.empty()) return std::nullopt;
    return t;
  }
};

}  // namespace fakesigning
