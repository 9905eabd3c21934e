// Byte counts as the user reads them: "Zero KB", "512 bytes", "3 KB",
// "1.5 MB", "2.25 GB". Stand-in for the platform's byte-count formatter with
// its adaptive default: no decimals for bytes and KB, one for MB, two from GB
// up, trailing zeros dropped. English unit names; the decimal separator is a
// full stop. Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace ByteCountFormatter {

enum class Style {
  file,    // powers of 1000
  memory,  // powers of 1024
};

// With `allowsNonnumeric` (the platform's default) zero reads "Zero KB";
// without it "0 bytes".
std::string string(int64_t bytes, Style style = Style::file, bool allowsNonnumeric = true);

}  // namespace ByteCountFormatter
