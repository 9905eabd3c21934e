// What the developer tools know about Xcode's simulators: whether a full
// Xcode is selected, and the device and runtime listings of simctl.
//
// Stateless; callable from any thread (dates are read without shared
// state). hasXcode() and load() run tools, so they block their caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Files/Places.h"

using SimDate = std::chrono::system_clock::time_point;

// One simulator device.
struct Simulator {
  std::string udid;  // also its busy key
  std::string name;
  std::string runtime;    // readable: "iOS 17.2"
  bool available = true;  // false: its runtime is gone, it can no longer run
  int64_t size = 0;       // bytes of its data folder
  std::optional<SimDate> lastBooted;

  const std::string& id() const { return udid; }
  bool operator==(const Simulator&) const = default;
};

// One installed simulator runtime.
struct SimRuntime {
  std::string id;        // the listing's key; also its busy key
  std::string platform;  // "iOS", "watchOS", "tvOS", "visionOS" or what the listing said
  std::string version;
  int64_t size = 0;
  std::optional<SimDate> lastUsed;
  bool deletable = false;

  bool operator==(const SimRuntime&) const = default;
};

namespace Simulators {

// The simulator part of the developer page.
struct Listing {
  std::vector<Simulator> simulators;  // unavailable first, then largest first
  std::vector<SimRuntime> runtimes;   // largest first
};

// Each simctl listing may take this long.
inline constexpr double kListTimeout = 60;

// "/usr/bin/xcrun" and "/usr/bin/xcode-select" under the system root of `roots`.
std::string xcrun(const Places::Roots& roots = Places::current());
std::string xcodeSelect(const Places::Roots& roots = Places::current());

// Whether "xcode-select -p" (10 s at most) names a folder inside an Xcode
// application (".app/Contents/Developer"); the command-line tools alone,
// no output or a failed run: false.
bool hasXcode(const Places::Roots& roots = Places::current());

// ---- reading listings (any text: unreadable parts give nothing) ----

// An ISO 8601 internet date-time with or without fractional seconds
// ("2024-03-01T09:15:30.250Z", "2024-03-01T09:15:30+01:00"); std::nullopt
// for anything else, a value that is not a text included.
std::optional<SimDate> date(const nlohmann::json& value);
std::optional<SimDate> date(std::string_view text);

// "com.apple.CoreSimulator.SimRuntime.iOS-17-2" gives "iOS 17.2".
std::string runtimeName(std::string_view identifier);

// The devices of "simctl list devices --json"; none unless "devices" maps
// runtimes to lists of objects. Devices without a text udid or name are skipped.
std::vector<Simulator> parseDevices(std::string_view text);

// The runtimes of "simctl runtime list --json"; none unless every member is an object.
std::vector<SimRuntime> parseRuntimes(std::string_view text);

// Both listings through the xcrun at `xcrun`.
Listing load(const std::string& xcrun);

}  // namespace Simulators
