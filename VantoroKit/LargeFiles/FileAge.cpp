#include "VantoroKit/LargeFiles/FileAge.h"

namespace FileAges {

std::optional<FileAge> fromRaw(int days) {
  for (FileAge a : all)
    if (raw(a) == days) return a;
  return std::nullopt;
}

std::optional<Date> cutoff(FileAge age, Date now) {
  if (age == FileAge::any) return std::nullopt;
  return now - std::chrono::seconds(int64_t{raw(age)} * 86400);
}

bool isOld(std::optional<Date> lastUsed, Date cutoff) { return !lastUsed || *lastUsed < cutoff; }

}  // namespace FileAges
