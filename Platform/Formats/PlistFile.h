// Reading a property-list file (XML or binary) whose top level is a
// dictionary: an application's Info.plist, a device backup's Info.plist.
//
// Stand-in for loading a dictionary from a file. Only a regular file is read
// (opened without blocking, so a FIFO in its place never stalls the caller),
// at most kMaxBytes of it, and only when PlistShape finds it safe for
// libplist. Stateless; a Dictionary may be read from several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PlistFile {

// Info property lists are a few kilobytes; anything far larger is not one.
inline constexpr size_t kMaxBytes = 4 << 20;

// The top dictionary of a property list. A value of another type than the
// one asked for counts as absent.
class Dictionary {
 public:
  std::optional<std::string> text(const std::string& key) const;
  std::optional<bool> boolean(const std::string& key) const;
  std::optional<std::chrono::system_clock::time_point> date(const std::string& key) const;
  // An array whose items are all strings (an empty array too).
  std::optional<std::vector<std::string>> texts(const std::string& key) const;

 private:
  friend std::optional<Dictionary> parse(std::string_view bytes);
  explicit Dictionary(void* root);
  std::shared_ptr<void> root_;  // the libplist node
};

// The dictionary in `bytes`; std::nullopt when they are not a property list,
// not safe to parse or their top level is not a dictionary.
std::optional<Dictionary> parse(std::string_view bytes);

// The dictionary in the file at `path`; std::nullopt when it is missing,
// unreadable, not a regular file, empty, above `maxBytes` (at most
// kMaxBytes) or not as parse() wants it.
std::optional<Dictionary> read(const std::string& path, size_t maxBytes = kMaxBytes);

}  // namespace PlistFile
