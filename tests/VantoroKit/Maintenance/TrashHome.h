// A freedesktop Trash in a temporary home for the Trash tests: items with
// their ".trashinfo" records, and items made undeletable with chattr +i
// (released again when the object goes, so the folder can be removed).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Files/Trash.h"
#include "tests/TestAccount.h"
#include "tests/TestEnv.h"

namespace trashhome {

inline std::string files() { return Trash::homeTrash() + "/files"; }
inline std::string record(const std::string& name) { return Trash::homeTrash() + "/info/" + name + ".trashinfo"; }

// A file of `bytes` bytes in the Trash, with its record.
inline std::string item(const std::string& name, size_t bytes) {
  const std::string path = files() + "/" + name;
  testenv::writeFile(path, std::string(bytes, 't'));
  testenv::writeFile(record(name), "[Trash Info]\nPath=/tmp/" + name + "\nDeletionDate=2024-05-01T10:00:00\n");
  return path;
}

// Marks files immutable (e2fsprogs' chattr); not even root may delete them.
class Immutable {
 public:
  // False when the file system does not take the flag.
  bool add(const std::string& path) {
    if (testenv::runProgram({"chattr", "+i", path}).status != 0) return false;
    paths_.push_back(path);
    return true;
  }
  ~Immutable() {
    for (const auto& p : paths_) testenv::runProgram({"chattr", "-i", p});
  }

 private:
  std::vector<std::string> paths_;
};

}  // namespace trashhome
