#include "Platform/Services/Settings.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string_view>

#include "BuildInfo.h"
#include "Platform/Files/FileLock.h"
#include "Platform/Files/Files.h"
#include "Platform/Files/Paths.h"
#include "Platform/Formats/PlistShape.h"
#include "Platform/Text/Utf8.h"

namespace {

// Files larger than this are not settings; reading them would only waste memory.
constexpr off_t kMaxFileSize = 64 << 20;

// Property-list dates count from 1 January 2001.
constexpr int64_t kReferenceSeconds = 978307200;

// Converts one node; false for types that are not settings values (UIDs,
// mixed lists) and for text that is not UTF-8, which libplist would not
// write back as it was (an entry under such a key is left out).
bool fromNode(plist_t node, SettingsValue& out) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      out.value = b != 0;
      return true;
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      out.value = static_cast<int64_t>(v);  // negative numbers are stored as two's complement
      return true;
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(node, &v);
      out.value = v;
      return true;
    }
    case PLIST_STRING: {
      char* s = nullptr;
      plist_get_string_val(node, &s);
      std::string text(s ? s : "");
      free(s);
      // libplist cannot write such text back as it was.
      if (!Utf8::valid(text)) return false;
      out.value = std::move(text);
      return true;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // libplist hands back garbage for a date its 32-bit seconds cannot
      // hold (which then reads as absent), and the fraction of a date
      // before 2001 without its sign.
      if (sec == INT32_MIN || usec <= -1'000'000 || usec >= 1'000'000) return false;
      const int64_t fraction = sec < 0 ? -int64_t{usec} : int64_t{usec};
      out.value =
          SettingsDate(std::chrono::seconds(int64_t{sec} + kReferenceSeconds) + std::chrono::microseconds(fraction));
      return true;
    }
    case PLIST_DATA: {
      char* d = nullptr;
      uint64_t len = 0;
      plist_get_data_val(node, &d, &len);
      SettingsData bytes(d, d + (d ? len : 0));
      free(d);
      out.value = std::move(bytes);
      return true;
    }
    case PLIST_ARRAY: {
      // Only lists of text are settings values; other lists read as absent.
      std::vector<std::string> list;
      uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) {
        plist_t item = plist_array_get_item(node, i);
        SettingsValue text;
        if (plist_get_node_type(item) != PLIST_STRING || !fromNode(item, text)) return false;
        list.push_back(std::get<std::string>(std::move(text.value)));
      }
      out.value = std::move(list);
      return true;
    }
    case PLIST_DICT: {
      SettingsDictionary dict;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t val = nullptr;
        plist_dict_next_item(node, it, &key, &val);
        if (!val) {
          free(key);
          break;
        }
        if (SettingsValue v; Utf8::valid(key) && fromNode(val, v)) dict[key] = std::move(v);
        free(key);
      }
      free(it);
      out.value = std::move(dict);
      return true;
    }
    default:
      return false;
  }
}

plist_t toNode(const SettingsValue& v) {
  struct Visitor {
    plist_t operator()(bool b) const { return plist_new_bool(b ? 1 : 0); }
    plist_t operator()(int64_t i) const { return plist_new_uint(static_cast<uint64_t>(i)); }
    plist_t operator()(double d) const { return plist_new_real(d); }
    plist_t operator()(const std::string& s) const { return plist_new_string(s.c_str()); }
    plist_t operator()(const std::vector<std::string>& list) const {
      plist_t a = plist_new_array();
      for (const auto& s : list) plist_array_append_item(a, plist_new_string(s.c_str()));
      return a;
    }
    plist_t operator()(const SettingsData& d) const {
      return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
    }
    plist_t operator()(const SettingsDictionary& dict) const {
      plist_t p = plist_new_dict();
      for (const auto& [k, val] : dict) plist_dict_set_item(p, k.c_str(), toNode(val));
      return p;
    }
    plist_t operator()(const SettingsDate& d) const {
      using namespace std::chrono;
      const int64_t us = duration_cast<microseconds>(d.time_since_epoch()).count() - kReferenceSeconds * 1'000'000;
      // floor division keeps the microseconds in 0..999999 for dates before 2001
      int64_t sec = us / 1'000'000, rest = us % 1'000'000;
      if (rest < 0) {
        sec -= 1;
        rest += 1'000'000;
      }
      // A property-list date holds 32-bit seconds: a later or earlier one is kept at the limit.
      if (sec > INT32_MAX) sec = INT32_MAX, rest = 0;
      if (sec <= INT32_MIN) sec = INT32_MIN + 1, rest = 0;
      return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(rest));
    }
  };
  return std::visit(Visitor{}, v.value);
}

// `unreadable`: the file is there but could not be read now (no descriptor
// free, an I/O error); unlike `corrupt` it says nothing about its content.
enum class ReadState { missing, ok, corrupt, unreadable };

using PlistPtr = std::unique_ptr<void, decltype(&plist_free)>;

// The top dictionary of a domain file's bytes; null when the bytes are not a
// property list libplist can safely read (see PlistShape) or hold no dictionary.
PlistPtr parseRoot(std::string_view bytes) {
  PlistPtr none(nullptr, plist_free);
  if (bytes.empty() || bytes.size() > static_cast<size_t>(kMaxFileSize)) return none;
  if (!PlistShape::safeToParse(bytes, PlistShape::Limits{})) return none;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  PlistPtr owned(root, plist_free);
  if (!root || plist_get_node_type(root) != PLIST_DICT) return none;
  return owned;
}

// The whole domain file; its top dictionary in `root` when it is `ok`.
ReadState readRoot(const std::string& file, PlistPtr& root) {
  root.reset();
  struct stat st {};
  int fd = Files::openRegular(file, st, Files::Links::follow);
  if (fd < 0) {
    if (errno == ENOENT) return ReadState::missing;
    // A folder, FIFO or device in the file's place is set aside like a damaged file, never waited on.
    return errno == EISDIR || errno == EINVAL ? ReadState::corrupt : ReadState::unreadable;
  }
  if (st.st_size > kMaxFileSize) {
    close(fd);
    return ReadState::corrupt;
  }
  std::string bytes;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t r = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      close(fd);
      return ReadState::unreadable;
    }
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  bytes.resize(got);
  root = parseRoot(bytes);
  return root ? ReadState::ok : ReadState::corrupt;
}

ReadState readDomainAt(const std::string& file, SettingsDictionary& out) {
  out.clear();
  PlistPtr root(nullptr, plist_free);
  ReadState state = readRoot(file, root);
  if (state != ReadState::ok) return state;
  SettingsValue v;
  if (!fromNode(root.get(), v)) return ReadState::corrupt;
  out = std::move(std::get<SettingsDictionary>(v.value));
  return ReadState::ok;
}

bool writeRoot(const std::string& file, plist_t root) {
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_bin(root, &bin, &len);
  if (!bin) return false;
  bool ok = AtomicFile::write(file, std::string_view(bin, len), 0600);
  plist_to_bin_free(bin);
  return ok;
}

std::optional<int64_t> parseInt(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc() && p == s.data() + s.size()) return v;
  return std::nullopt;
}

std::optional<double> parseDouble(const std::string& s) {
  if (s.empty()) return std::nullopt;
  // from_chars ignores the process locale, which Qt sets to the user's (a decimal comma would stop strtod).
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

Settings& Settings::standard() {
  static Settings s(BuildInfo::bundleIdentifier);
  return s;
}

Settings::Settings(std::string domain) : domain_(std::move(domain)) {}

std::string Settings::path() const { return Paths::settings() + "/" + domain_ + ".plist"; }

std::optional<SettingsDictionary> Settings::decode(std::string_view bytes) {
  PlistPtr root = parseRoot(bytes);
  SettingsValue v;
  if (!root || !fromNode(root.get(), v)) return std::nullopt;
  return std::get<SettingsDictionary>(std::move(v.value));
}

std::string Settings::encode(const SettingsDictionary& values) {
  PlistPtr root(toNode(SettingsValue{values}), plist_free);
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_bin(root.get(), &bin, &len);
  std::string bytes = bin ? std::string(bin, len) : std::string();
  if (bin) plist_to_bin_free(bin);
  return bytes;
}

void Settings::refresh(const std::string& file) const {
  struct stat st {};
  Stamp now;
  if (stat(file.c_str(), &st) == 0) {
    now = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
           static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  if (file == file_ && now == stamp_) return;
  SettingsDictionary values;
  if (readDomainAt(file, values) == ReadState::unreadable) {
    // Keep what was read before and try the file again on the next read.
    if (file != file_) values_.clear();
    file_ = file;
    stamp_ = Stamp{};
    stamp_.size = -2;  // no file has this stamp
    return;
  }
  values_ = std::move(values);
  file_ = file;
  stamp_ = now;
}

std::optional<SettingsValue> Settings::get(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mu_);
  refresh(path());
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool Settings::contains(const std::string& key) const { return get(key).has_value(); }

bool Settings::getBool(const std::string& key, bool fallback) const {
  auto v = get(key);
  if (!v) return fallback;
  if (auto* b = std::get_if<bool>(&v->value)) return *b;
  if (auto* i = std::get_if<int64_t>(&v->value)) return *i != 0;
  if (auto* d = std::get_if<double>(&v->value)) return *d != 0;
  if (auto* s = std::get_if<std::string>(&v->value)) {
    if (*s == "YES" || *s == "yes" || *s == "true" || *s == "TRUE") return true;
    if (*s == "NO" || *s == "no" || *s == "false" || *s == "FALSE") return false;
    if (auto n = parseInt(*s)) return *n != 0;
  }
  return fallback;
}

int64_t Settings::getInt(const std::string& key, int64_t fallback) const {
  auto v = get(key);
  if (!v) return fallback;
  if (auto* i = std::get_if<int64_t>(&v->value)) return *i;
  if (auto* b = std::get_if<bool>(&v->value)) return *b ? 1 : 0;
  if (auto* d = std::get_if<double>(&v->value)) {
    if (*d >= -9.2e18 && *d <= 9.2e18) return static_cast<int64_t>(*d);
    return fallback;
  }
  if (auto* s = std::get_if<std::string>(&v->value)) {
    if (auto n = parseInt(*s)) return *n;
  }
  return fallback;
}

double Settings::getDouble(const std::string& key, double fallback) const {
  auto v = get(key);
  if (!v) return fallback;
  if (auto* d = std::get_if<double>(&v->value)) return *d;
  if (auto* i = std::get_if<int64_t>(&v->value)) return static_cast<double>(*i);
  if (auto* b = std::get_if<bool>(&v->value)) return *b ? 1 : 0;
  if (auto* s = std::get_if<std::string>(&v->value)) {
    if (auto n = parseDouble(*s)) return *n;
  }
  return fallback;
}

std::string Settings::getString(const std::string& key, const std::string& fallback) const {
  auto v = get(key);
  if (!v) return fallback;
  if (auto* s = std::get_if<std::string>(&v->value)) return *s;
  if (auto* i = std::get_if<int64_t>(&v->value)) return std::to_string(*i);
  return fallback;
}

std::vector<std::string> Settings::getStringList(const std::string& key) const {
  auto v = get(key);
  if (v) {
    if (auto* l = std::get_if<std::vector<std::string>>(&v->value)) return *l;
  }
  return {};
}

std::optional<SettingsData> Settings::getData(const std::string& key) const {
  auto v = get(key);
  if (v) {
    if (auto* d = std::get_if<SettingsData>(&v->value)) return *d;
  }
  return std::nullopt;
}

SettingsDictionary Settings::getDictionary(const std::string& key) const {
  auto v = get(key);
  if (v) {
    if (auto* d = std::get_if<SettingsDictionary>(&v->value)) return *d;
  }
  return {};
}

std::optional<SettingsDate> Settings::getDate(const std::string& key) const {
  auto v = get(key);
  if (v) {
    if (auto* d = std::get_if<SettingsDate>(&v->value)) return *d;
  }
  return std::nullopt;
}

bool Settings::set(const std::string& key, SettingsValue value) { return change(key, std::move(value)); }

bool Settings::remove(const std::string& key) { return change(key, std::nullopt); }

bool Settings::change(const std::string& key, std::optional<SettingsValue> value) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string file = path();
  Paths::makePrivateFolder(std::filesystem::path(file).parent_path());
  FileLock held(file + ".lock");
  if (!held.locked()) return false;
  // Another process may have written since we last looked: start from the
  // file, node by node, so that values this class does not read (dates,
  // lists of numbers) are written back as they were.
  PlistPtr root(nullptr, plist_free);
  ReadState state = readRoot(file, root);
  // Writing now would drop every other key: the change fails instead.
  if (state == ReadState::unreadable) return false;
  // What could not be read is never overwritten, only set aside.
  if (state == ReadState::corrupt && !Files::setAside(file)) return false;
  if (state != ReadState::ok) root = PlistPtr(plist_new_dict(), plist_free);
  if (value)
    plist_dict_set_item(root.get(), key.c_str(), toNode(*value));
  else
    plist_dict_remove_item(root.get(), key.c_str());
  bool ok = writeRoot(file, root.get());
  // Drop the cached copy; the next read takes the file as it now is.
  file_.clear();
  stamp_ = {};
  return ok;
}
