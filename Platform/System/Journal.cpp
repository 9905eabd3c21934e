#include "Platform/System/Journal.h"

#include <systemd/sd-journal.h>

#include <charconv>
#include <cstdint>
#include <cstring>

namespace Journal {
namespace {

constexpr int kOpenFlags = SD_JOURNAL_LOCAL_ONLY;

bool realtime(std::string_view text, double* out) {
  uint64_t usec = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), usec);
  if (ec != std::errc() || p != text.data() + text.size()) return false;
  *out = static_cast<double>(usec) / 1e6;
  return true;
}

}  // namespace

std::vector<Entry> read(const std::vector<std::string>& matches, double since, const std::vector<std::string>& keep,
                        const std::string& directory) {
  std::vector<Entry> out;
  sd_journal* j = nullptr;
  int r = directory.empty() ? sd_journal_open(&j, kOpenFlags) : sd_journal_open_directory(&j, directory.c_str(), 0);
  if (r < 0) return out;
  bool ok = true;
  for (size_t i = 0; ok && i < matches.size(); ++i) {
    if (i > 0) ok = sd_journal_add_disjunction(j) >= 0;
    ok = ok && sd_journal_add_match(j, matches[i].data(), matches[i].size()) >= 0;
  }
  if (ok && since > 0) ok = sd_journal_seek_realtime_usec(j, static_cast<uint64_t>(since * 1e6)) >= 0;
  while (ok && sd_journal_next(j) > 0) {
    Entry e;
    uint64_t usec = 0;
    if (sd_journal_get_realtime_usec(j, &usec) < 0) continue;
    e.date = static_cast<double>(usec) / 1e6;
    // A seek lands near, not exactly at, the time asked for.
    if (e.date < since) continue;
    for (const auto& name : keep) {
      const void* data = nullptr;
      size_t length = 0;
      if (sd_journal_get_data(j, name.c_str(), &data, &length) < 0 || length <= name.size()) continue;
      std::string_view field(static_cast<const char*>(data), length);
      std::string_view value = field.substr(name.size() + 1);
      if (std::memchr(value.data(), '\0', value.size())) continue;  // binary
      e.fields.emplace(name, std::string(value));
    }
    out.push_back(std::move(e));
  }
  sd_journal_close(j);
  return out;
}

std::vector<Entry> parseExport(std::string_view text) {
  std::vector<Entry> out;
  Entry current;
  bool timed = false;
  auto finish = [&] {
    if (timed) out.push_back(std::move(current));
    current = Entry{};
    timed = false;
  };
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(i, end - i);
    i = end + 1;
    if (line.empty()) {
      finish();
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      // A binary field: its length, then its data and a line feed.
      uint64_t length = 0;
      if (i + 8 <= text.size())
        for (int b = 7; b >= 0; --b)
          length = (length << 8) | static_cast<unsigned char>(text[i + static_cast<size_t>(b)]);
      if (i + 8 > text.size() || length > text.size() - i - 8) {
        timed = false;  // the entry is cut off: drop it
        break;
      }
      i += 8 + length + 1;
      continue;
    }
    std::string name(line.substr(0, eq));
    std::string_view value = line.substr(eq + 1);
    if (name == "__REALTIME_TIMESTAMP") timed = realtime(value, &current.date);
    current.fields[name] = std::string(value);
  }
  finish();
  return out;
}

}  // namespace Journal
