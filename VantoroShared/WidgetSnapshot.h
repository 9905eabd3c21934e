// What the desktop widget shows: the last measurement of the app and the
// agent, kept as "widget.json" in the application group's shared folder.
//
// A plain value. read() and write() are callable from any thread; the file is
// replaced atomically, so a reader sees the old or the new record, never a
// part; between the app and the agent the last writer wins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct WidgetSnapshot {
  int64_t junk = 0;                       // bytes of safe junk last found
  std::optional<double> lastClean;        // seconds since 1970; absent when never cleaned
  int64_t lastFreed = 0;                  // bytes freed by the last clean
  std::optional<double> batteryHealth;    // 0-1; absent without a battery reading
  std::optional<std::string> diskStatus;  // the startup disk's SMART status; absent until read
  bool diskFailing = false;
  double updated = 0;  // seconds since 1970
  bool operator==(const WidgetSnapshot&) const = default;

  // The application group's identifier. Linux has no signing team to prefix
  // it with, so it is the bundle identifier.
  static std::string group();

  // The group's shared folder for the current user; absent when the user has no home folder.
  static std::optional<std::string> container();

  // Writes `folder`/"widget.json", creating the folder; false on any failure.
  bool write(const std::string& folder) const;

  // The snapshot in `folder`; absent when the file is missing, unreadable or malformed.
  static std::optional<WidgetSnapshot> read(const std::string& folder);

  // The JSON text of the record, and the record of such text.
  std::string json() const;
  static std::optional<WidgetSnapshot> fromJSON(const std::string& text);
};
