#include "Platform/System/ChargeHistory.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/System/KernelStats.h"

namespace ChargeHistory {

std::vector<Sample> read(const std::string& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<Sample> newest;
  // One file per battery, named by its model and serial; a replaced battery
  // keeps its old file. The one in use is the one with the latest sample.
  for (fs::directory_iterator it(KernelStats::under(root, "/var/lib/upower"), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("history-charge-", 0) != 0 || !name.ends_with(".dat")) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto samples = parse(text.str());
    if (!samples.empty() && (newest.empty() || samples.back().date > newest.back().date)) newest = std::move(samples);
  }
  return newest;
}

std::vector<Sample> parse(std::string_view text) {
  std::vector<Sample> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(i, end - i);
    i = end + 1;
    size_t tab1 = line.find('\t');
    size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) continue;
    int64_t seconds = 0;
    Sample s;
    auto [p1, e1] = std::from_chars(line.data(), line.data() + tab1, seconds);
    // The daemon writes a decimal point whatever the locale: no strtod here.
    auto [p2, e2] = std::from_chars(line.data() + tab1 + 1, line.data() + tab2, s.percent);
    if (e1 != std::errc() || p1 != line.data() + tab1 || e2 != std::errc() || p2 != line.data() + tab2) continue;
    s.date = static_cast<double>(seconds);
    s.state = std::string(line.substr(tab2 + 1));
    if (!s.state.empty() && s.state.back() == '\r') s.state.pop_back();
    out.push_back(std::move(s));
  }
  std::stable_sort(out.begin(), out.end(), [](const Sample& a, const Sample& b) { return a.date < b.date; });
  return out;
}

}  // namespace ChargeHistory
