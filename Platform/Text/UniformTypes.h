// The type of a file-name extension: the stand-in for the platform's uniform
// type database, read from shared-mime-info's "mime/globs2" files.
//
// Caveats: a type is a MIME type ("image/png"), and conformance is its top
// level: "image/…" conforms to image, "video/…" to movie, "audio/…" to audio.
// Only globs of the form "*.ext" count; an extension with several globs takes
// the one of highest weight (the first folder, then the first line, on a tie).
// Every type found is a file type, so each conforms to the generic data type.
// "__NOGLOBS__" lines are ignored. The files are read by MimeGlobs, within
// its bounds. Immutable once read; callable from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace UniformTypes {

class Database {
 public:
  // Reads "<folder>/mime/globs2" of each folder (MimeGlobs::read); a missing
  // or unreadable file adds nothing.
  explicit Database(const std::vector<std::string>& dataFolders);

  // The database of the XDG data folders in the environment (Places::current()),
  // read once for each value of $XDG_DATA_DIRS.
  static std::shared_ptr<const Database> current();

  // The type of `ext` (without its dot); std::nullopt when no glob names it.
  // Globs are compared without regard to case unless marked "cs".
  std::optional<std::string> type(std::string_view ext) const;

 private:
  struct Glob {
    int weight = 0;
    size_t order = 0;  // position among all globs read, for ties
    std::string type;
  };
  void add(std::unordered_map<std::string, Glob>& into, const std::string& key, Glob glob);

  std::unordered_map<std::string, Glob> folded_;     // by lower-case extension
  std::unordered_map<std::string, Glob> sensitive_;  // by extension as written ("cs" globs)
};

enum class Supertype { image, movie, audio };

// Whether the type `type` conforms to `super`.
bool conforms(std::string_view type, Supertype super);

// Database::current()->type(ext).
std::optional<std::string> typeOf(std::string_view ext);

}  // namespace UniformTypes
