#include "VantoroKit/Developer/DevTool.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "Platform/Services/Subprocess.h"
#include "Platform/Text/Text.h"
#include "Platform/Text/Utf8.h"

namespace DevTool {

namespace {

// Every stage of a run's end (SIGKILL after SIGTERM, giving up on the pipe) waits this long.
constexpr std::chrono::milliseconds kGrace{2000};

std::string_view trimmedLine(std::string_view line) { return Utf8::trimmed(line, Utf8::Blank::spaces); }

}  // namespace

Result run(const std::string& tool, const std::vector<std::string>& args, double timeout) {
  const Subprocess::Environment env = {
      {"HOMEBREW_NO_AUTO_UPDATE", "1"},
      {"HOMEBREW_NO_ENV_HINTS", "1"},
      {"HOMEBREW_NO_INSTALL_CLEANUP", "1"},
      {"PATH", kPath},
  };
  Subprocess::Options options;
  options.mergeErrors = true;
  options.readAfterExit = kGrace;
  const double seconds = std::isfinite(timeout) ? std::clamp(timeout, 0.0, 1e9) : 1e9;
  const auto limit = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  Subprocess::Result r = Subprocess::run(tool, args, limit, kGrace, env, options);
  Result result;
  if (!r.started) return result;
  result.out = Utf8::repaired(r.output);
  result.ok = !r.timedOut && r.signal == 0 && r.exitCode == 0;
  return result;
}

std::string lastLine(std::string_view text) { return Text::lastLine(text, "==>"); }

int64_t bytes(std::string_view text) {
  std::string s;
  for (char c : trimmedLine(text))
    if (c != ' ') s.push_back(c);
  size_t n = 0;
  while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '.')) ++n;
  const std::string_view rest = std::string_view(s).substr(n);
  // A digit of another script would belong to the number, which then reads as none.
  if (n == 0 || Utf8::startsWithNumber(rest)) return 0;

  const char* first = s.data();
  const char* last = s.data() + n;
  double value = 0;
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (end != last) return 0;  // "1.2.3", "."
  if (ec == std::errc::result_out_of_range) {
    // Too large for a double, or too small to be anything but zero.
    const bool large =
        std::string_view(first, n).substr(0, std::string_view(first, n).find('.')).find_first_not_of('0') !=
        std::string_view::npos;
    if (!large) return 0;
    value = std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    return 0;
  }

  double unit = 1;
  if (!rest.empty()) {
    switch (rest[0]) {
      case 'T':
      case 't':
        unit = 1e12;
        break;
      case 'G':
      case 'g':
        unit = 1e9;
        break;
      case 'M':
      case 'm':
        unit = 1e6;
        break;
      case 'K':
      case 'k':
        unit = 1e3;
        break;
      default:
        break;
    }
  }
  const double total = value * unit;
  if (total >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(total);
}

}  // namespace DevTool
