#include "VantoroKit/Developer/Simulators.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Platform/Text/Text.h"
#include "PlimsekKit/Shell.h"
#include "VantoroKit/Developer/DevTool.h"

namespace Simulators {

namespace {

using nlohmann::json;

std::string text(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A number that is a whole 64-bit count, else 0.
int64_t count(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_unsigned()) {
    const uint64_t u = it->get<uint64_t>();
    return u <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(u) : 0;
  }
  if (it->is_number_float()) {
    const double d = it->get<double>();
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == static_cast<double>(static_cast<int64_t>(d)))
      return static_cast<int64_t>(d);
  }
  return 0;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

std::string xcrun(const Places::Roots& roots) { return Places::systemPath(roots, "/usr/bin/xcrun"); }
std::string xcodeSelect(const Places::Roots& roots) { return Places::systemPath(roots, "/usr/bin/xcode-select"); }

bool hasXcode(const Places::Roots& roots) {
  return Shell::run(xcodeSelect(roots), {"-p"}, false, 10.0).find(".app/Contents/Developer") != std::string::npos;
}

std::optional<SimDate> date(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return date(std::string_view(value.get_ref<const std::string&>()));
}

std::optional<SimDate> date(std::string_view s) {
  using namespace std::chrono;
  // yyyy-MM-ddTHH:mm:ss
  const int y = Text::digits(s, 0, 4), mo = Text::digits(s, 5, 2), d = Text::digits(s, 8, 2);
  const int h = Text::digits(s, 11, 2), mi = Text::digits(s, 14, 2), sec = Text::digits(s, 17, 2);
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (y < 0 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  size_t pos = 19;
  nanoseconds fraction{0};
  if (s[pos] == '.') {
    size_t end = ++pos;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    if (end == pos) return std::nullopt;
    int64_t ns = 0;
    for (size_t i = 0; i < 9; ++i) ns = ns * 10 + (pos + i < end ? s[pos + i] - '0' : 0);
    fraction = nanoseconds(ns);
    pos = end;
  }
  minutes offset{0};
  if (pos < s.size() && s[pos] == 'Z' && pos + 1 == s.size()) {
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const int oh = Text::digits(s, pos + 1, 2);
    const bool colon = pos + 3 < s.size() && s[pos + 3] == ':';
    const int om = Text::digits(s, pos + (colon ? 4 : 3), 2);
    if (oh < 0 || oh > 23 || om < 0 || om > 59 || pos + (colon ? 6 : 5) != s.size()) return std::nullopt;
    offset = minutes(oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  const sys_seconds whole = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) - offset;
  // The clock counts nanoseconds: about the years 1678 to 2262.
  if (whole <= floor<seconds>(system_clock::time_point::min()) ||
      whole >= floor<seconds>(system_clock::time_point::max()))
    return std::nullopt;
  return time_point_cast<system_clock::duration>(whole) + duration_cast<system_clock::duration>(fraction);
}

std::string runtimeName(std::string_view identifier) {
  const auto parts = Text::pieces(identifier, '.');
  if (parts.empty()) return std::string(identifier);
  const auto words = Text::pieces(parts.back(), '-');
  if (words.empty()) return std::string(identifier);
  std::string out(words[0]);
  for (size_t i = 1; i < words.size(); ++i) out += std::string(i == 1 ? " " : ".") + std::string(words[i]);
  return out;
}

std::vector<Simulator> parseDevices(std::string_view input) {
  const json doc = json::parse(input, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  auto devices = doc.find("devices");
  if (devices == doc.end() || !devices->is_object()) return {};
  for (const auto& [runtime, list] : devices->items()) {
    if (!list.is_array()) return {};
    for (const json& d : list)
      if (!d.is_object()) return {};
  }
  std::vector<Simulator> out;
  for (const auto& [runtime, list] : devices->items()) {
    const std::string readable = runtimeName(runtime);
    for (const json& d : list) {
      auto udid = d.find("udid"), name = d.find("name");
      if (udid == d.end() || !udid->is_string() || name == d.end() || !name->is_string()) continue;
      Simulator s;
      s.udid = udid->get<std::string>();
      s.name = name->get<std::string>();
      s.runtime = readable;
      auto available = d.find("isAvailable");
      s.available = available == d.end() || !available->is_boolean() || available->get<bool>();
      s.size = count(d, "dataPathSize");
      auto booted = d.find("lastBootedAt");
      if (booted != d.end()) s.lastBooted = date(*booted);
      out.push_back(std::move(s));
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Simulator& a, const Simulator& b) {
    if (a.available != b.available) return !a.available;
    return a.size > b.size;
  });
  return out;
}

std::vector<SimRuntime> parseRuntimes(std::string_view input) {
  const json doc = json::parse(input, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  for (const auto& [key, value] : doc.items())
    if (!value.is_object()) return {};
  std::vector<SimRuntime> out;
  for (const auto& [key, r] : doc.items()) {
    SimRuntime rt;
    rt.id = key;
    rt.platform = text(r, "platformIdentifier");
    replaceAll(rt.platform, "com.apple.platform.", "");
    replaceAll(rt.platform, "iphonesimulator", "iOS");
    replaceAll(rt.platform, "watchsimulator", "watchOS");
    replaceAll(rt.platform, "appletvsimulator", "tvOS");
    replaceAll(rt.platform, "xrsimulator", "visionOS");
    rt.version = text(r, "version");
    rt.size = count(r, "sizeBytes");
    auto used = r.find("lastUsedAt");
    if (used != r.end()) rt.lastUsed = date(*used);
    auto deletable = r.find("deletable");
    rt.deletable = deletable != r.end() && deletable->is_boolean() && deletable->get<bool>();
    out.push_back(std::move(rt));
  }
  std::stable_sort(out.begin(), out.end(), [](const SimRuntime& a, const SimRuntime& b) { return a.size > b.size; });
  return out;
}

Listing load(const std::string& xcrun) {
  Listing l;
  l.simulators = parseDevices(DevTool::run(xcrun, {"simctl", "list", "devices", "--json"}, kListTimeout).out);
  l.runtimes = parseRuntimes(DevTool::run(xcrun, {"simctl", "runtime", "list", "--json"}, kListTimeout).out);
  return l;
}

}  // namespace Simulators
