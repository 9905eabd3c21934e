// The background-task dump: the text the helper's "btm" operation answers
// (the system's records of login items and of the launch jobs apps
// registered, in sections by user), read into plain records.
//
// Pure functions of their arguments; callable from any thread.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// One record of the dump.
struct BTMRecord {
  std::string uid;                            // the section's "Records for UID <uid>"; "" before any
  std::map<std::string, std::string> fields;  // "Key: value" lines, the first value of a key kept

  // The value of `key`; std::nullopt when it is missing, empty or "(null)".
  std::optional<std::string> operator[](const std::string& key) const;
  // The words between the brackets of the raw "Disposition" field
  // ("[enabled, allowed, visible] (0x11)"); empty without a bracket pair.
  std::set<std::string> disposition() const;

  bool operator==(const BTMRecord&) const = default;
};

namespace BTM {

// The records of the dump, in the order their heads ("#12:") stand in it.
// Never fails: text without a record head gives none.
std::vector<BTMRecord> parse(std::string_view text);

// The path of the file URL a record names: its "URL" when that is a
// "file://" URL (standardized), else its "URL" as a path relative to the
// parent's own file URL. std::nullopt when neither resolves.
std::optional<std::string> url(const BTMRecord& record, const BTMRecord* parent = nullptr);

}  // namespace BTM
