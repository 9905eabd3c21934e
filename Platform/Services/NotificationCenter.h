// In-process notification centre: named notifications, some carrying a text
// object.
//
// Stand-in for the platform's default notification centre. Observers are
// called synchronously on the posting thread; a Qt observer that touches the
// UI re-posts to its own thread. Thread-safe: post, observe and remove may be
// called from any thread, and an observer may remove itself while called.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace NotificationCenter {

using Token = uint64_t;

// Calls every observer of `name`, in the order they were added, with `object`
// (empty when the notification carries none).
void post(const std::string& name, const std::string& object = {});

// Adds an observer; returns a token for remove(). The callback must stay valid until removed.
Token observe(const std::string& name, std::function<void()> callback);
Token observe(const std::string& name, std::function<void(const std::string& object)> callback);

void remove(Token token);

}  // namespace NotificationCenter

// Items were moved to the Trash; pages holding file lists drop what no longer exists.
inline constexpr const char* kVantoroDidClean = "vantoroDidClean";
// Full disk access or helper approval changed; pages that depend on them refresh.
inline constexpr const char* kVantoroAccessChanged = "vantoroAccessChanged";
// A growth snapshot file was written; the object is the root path it describes.
inline constexpr const char* kGrowthRecorded = "growthRecorded";
