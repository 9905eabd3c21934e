// The file-provider system: what it says about an item kept by a cloud
// client (a cloud item, uploaded, in conflict) and the eviction of a file's
// local copy, which keeps the file in the cloud and in the file manager.
//
// Stand-in: Linux has no file-provider system, so the provider in use by
// default marks no item as a cloud item (as FS::isUbiquitous says) and
// evicts nothing. AttributeProvider plays a cloud client over real files for
// tests and benchmarks. Callable from any thread; the provider is replaced
// only while no call runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace CloudProvider {

// The provider's errors are reported in this domain; a file set to stay
// available offline cannot be evicted and fails with one of these codes.
inline constexpr const char* kErrorDomain = "NSFileProviderErrorDomain";
inline constexpr int64_t kPinned = -2008;
inline constexpr int64_t kKeptLocal = -2006;

// A failed call: a domain and a code, and the error that caused it, if any
// (which may have a cause of its own).
struct Error {
  std::string domain;
  int64_t code = 0;
  std::shared_ptr<const Error> underlying;
};

// The values the provider keeps for one item (a link is not followed).
struct Values {
  bool regular = false;           // a regular file
  int64_t allocated = 0;          // bytes the item occupies on this disk (blocks * 512)
  bool ubiquitous = false;        // kept by a cloud client
  bool uploaded = false;          // its content is in the cloud
  std::optional<bool> conflicts;  // absent when the provider does not say
};

class Provider {
 public:
  virtual ~Provider() = default;
  // std::nullopt when the item cannot be examined.
  virtual std::optional<Values> values(const std::string& path) = 0;
  // Frees the local copy of a file; std::nullopt on success.
  virtual std::optional<Error> evict(const std::string& path) = 0;
};

// Calls on the provider in use.
std::optional<Values> values(const std::string& path);
std::optional<Error> evict(const std::string& path);

// Puts `provider` in use; nullptr restores the platform's own.
void use(std::shared_ptr<Provider> provider);

// A cloud client over real files, marked by extended attributes of the
// "user." namespace: "user.vantoro.cloud.ubiquitous", ".uploaded" and
// ".conflict" (present: true; "conflict" absent reads as not said) and
// ".pinned", set to stay available offline: its value is the code of the
// failure ("-2008" when empty), each leading "wrapped " putting it one error
// deeper as the underlying error of a "NSCocoaErrorDomain" one. Eviction
// punches out the whole file (its length stays, its allocated size becomes 0);
// a file that cannot be punched fails in "NSPOSIXErrorDomain" with the errno.
// Every call is logged in order unless logging is off.
class AttributeProvider : public Provider {
 public:
  explicit AttributeProvider(bool logCalls = true) : logCalls_(logCalls) {}

  struct Call {
    std::string what;  // "values" or "evict"
    std::string path;
    bool operator==(const Call&) const = default;
  };

  // Marks a file for this provider; 0 or the errno.
  static int mark(const std::string& path, const std::string& attribute, const std::string& value = "1");

  std::optional<Values> values(const std::string& path) override;
  std::optional<Error> evict(const std::string& path) override;

  // Called with each path before it is evicted, on the evicting thread.
  std::function<void(const std::string&)> beforeEvict;

  std::vector<Call> calls() const;

 private:
  void log(const char* what, const std::string& path);

  const bool logCalls_;
  mutable std::mutex mu_;
  std::vector<Call> calls_;  // guarded by mu_
};

}  // namespace CloudProvider
