// The settings domain: typed values under flat keys, shared by the app and
// the agent.
//
// Stand-in for the platform's defaults domain. Each domain is one property
// list (binary; XML is read too) at Paths::settings()/<domain>.plist. Every
// change takes an exclusive lock on "<domain>.plist.lock", re-reads the file,
// applies itself and replaces the file atomically, so writers in different
// processes lose nothing. Readers keep a parsed copy and re-read it when the
// file's inode, size or modification time changed. Unlike the platform's
// domain there is no argument domain and no registration of defaults: each
// caller passes its default beside the key.
//
// A file that cannot be parsed, or that PlistShape finds unsafe to hand to
// libplist, reads as empty; the next change sets it aside as
// "<name>.corrupt-<seconds since 1970>" and starts a fresh file, and fails,
// leaving the file alone, when it cannot be set aside. A change keeps every
// other key as it was in the file, values of types this class does not read
// (dates, lists of numbers) included.
//
// Thread-safe: any method may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct SettingsValue;
using SettingsData = std::vector<uint8_t>;
using SettingsDictionary = std::map<std::string, SettingsValue>;
// A date, stored as a property-list date (whole microseconds since 2001).
using SettingsDate = std::chrono::system_clock::time_point;

struct SettingsValue {
  std::variant<bool, int64_t, double, std::string, std::vector<std::string>, SettingsData, SettingsDictionary,
               SettingsDate>
      value;
  bool operator==(const SettingsValue&) const = default;
};

class Settings {
 public:
  // The application's own domain, named after the bundle identifier.
  static Settings& standard();

  // A domain of that name under the settings folder, resolved on every call
  // (so a test's temporary HOME applies).
  explicit Settings(std::string domain);
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // The file of this domain, as it is named right now.
  std::string path() const;

  // The values of a domain file's bytes, as a read sees them (values of
  // other types left out); std::nullopt when the bytes would read as empty
  // for being corrupt or unsafe to parse. And the bytes a change writes for `values`.
  static std::optional<SettingsDictionary> decode(std::string_view bytes);
  static std::string encode(const SettingsDictionary& values);

  // Typed reads: the stored value, or `fallback` when the key is absent or
  // holds a value that does not convert. Numbers convert among themselves
  // (bool: non-zero is true) and from decimal text; text reads "YES"/"true"
  // as true.
  bool getBool(const std::string& key, bool fallback = false) const;
  int64_t getInt(const std::string& key, int64_t fallback = 0) const;
  double getDouble(const std::string& key, double fallback = 0) const;
  std::string getString(const std::string& key, const std::string& fallback = {}) const;
  std::vector<std::string> getStringList(const std::string& key) const;  // empty when absent
  std::optional<SettingsData> getData(const std::string& key) const;
  SettingsDictionary getDictionary(const std::string& key) const;     // empty when absent
  std::optional<SettingsDate> getDate(const std::string& key) const;  // only a stored date
  std::optional<SettingsValue> get(const std::string& key) const;
  bool contains(const std::string& key) const;

  // Changes; false when the folder or file cannot be written (the change is lost).
  bool set(const std::string& key, SettingsValue value);
  bool set(const std::string& key, bool v) { return set(key, SettingsValue{v}); }
  bool set(const std::string& key, int64_t v) { return set(key, SettingsValue{v}); }
  bool set(const std::string& key, int v) { return set(key, SettingsValue{int64_t{v}}); }
  bool set(const std::string& key, double v) { return set(key, SettingsValue{v}); }
  bool set(const std::string& key, std::string v) { return set(key, SettingsValue{std::move(v)}); }
  bool set(const std::string& key, const char* v) { return set(key, std::string(v)); }
  bool set(const std::string& key, std::vector<std::string> v) { return set(key, SettingsValue{std::move(v)}); }
  bool set(const std::string& key, SettingsData v) { return set(key, SettingsValue{std::move(v)}); }
  bool set(const std::string& key, SettingsDictionary v) { return set(key, SettingsValue{std::move(v)}); }
  bool set(const std::string& key, SettingsDate v) { return set(key, SettingsValue{v}); }
  bool remove(const std::string& key);

 private:
  struct Stamp {
    uint64_t dev = 0, ino = 0;
    int64_t size = -1, mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  // Brings `values_` up to date with the file. REQUIRES: mu_ held.
  void refresh(const std::string& file) const;
  bool change(const std::string& key, std::optional<SettingsValue> value);

  std::string domain_;
  mutable std::mutex mu_;
  mutable std::string file_;           // guarded by mu_: the file `values_` came from
  mutable Stamp stamp_;                // guarded by mu_
  mutable SettingsDictionary values_;  // guarded by mu_
};
