// One kind of junk as the junk scanner and the helper client hand it over: a
// named group of files and folders with its own switch. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Text/Uuid.h"
#include "VantoroKit/Core/Checked.h"
#include "VantoroKit/Core/FileItem.h"

struct JunkCategory {
  Uuid id = Uuid::random();            // identity in lists; new for every record
  std::string name;                    // display name; also the key a switch survives a scan by
  std::string icon{};                  // symbol name shown beside the name
  std::string note{};                  // one explanatory line under the name
  std::vector<FileItem> items;         // each with its own tick
  bool enabled = false;                // the switch: a category that is off is not cleaned
  bool admin = false;                  // the items need the privileged helper
  std::optional<std::string> group{};  // section; absent for the main list, "Developer" for developer rows

  // Sum of the sizes of the ticked items; the switch does not enter it.
  int64_t total() const {
    int64_t sum = 0;
    for (const auto& item : items)
      if (item.selected) sum = checkedAdd(sum, item.size);
    return sum;
  }
};
