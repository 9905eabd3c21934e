// Code signatures for the startup tests, which Linux has none of: each path
// is given what the platform would report for it (status, signing
// information, the requirements that hold). Paths not given have no static
// code object, as every path on Linux.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "Platform/Apps/CodeSigning.h"

namespace fakesigning {

struct Report {
  CodeSigning::Status status = CodeSigning::Status::valid;
  CodeSigning::SigningInfo info;
  std::set<std::string> holds;  // requirement texts that hold
};

inline const char* kApple = "anchor apple";
inline const char* kAppStore = "anchor apple generic and certificate leaf[field.1.2.840.113635.100.6.1.9] exists";
inline const char* kDeveloperID =
    "anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] exists and certificate "
    "leaf[field.1.2.840.113635.100.6.1.13] exists";
inline const char* kNotarized = "notarized";

class StartupSigning : public CodeSigning {
 public:
  std::map<std::string, Report> reports;

  bool makesStaticCode(const std::string& path) const override { return reports.count(path) > 0; }
  Status check(const std::string& path, uint32_t flags, const std::optional<std::string>& requirement) const override {
    auto it = reports.find(path);
    if (it == reports.end() || flags != 6) return Status::noCode;
    if (!requirement) return it->second.status;
    return it->second.holds.count(*requirement) ? Status::valid : Status::invalid;
  }
  std::optional<SigningInfo> signingInformation(const std::string& path) const override {
    auto it = reports.find(path);
    if (it == reports.end()) return std::nullopt;
    return it->second.info;
  }
  std::optional<std::string> designatedRequirement(const std::string&) const override { return std::nullopt; }
};

}  // namespace fakesigning
