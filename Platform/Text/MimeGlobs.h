// The file-name globs of the system's MIME database: "mime/globs2" of a list
// of data folders, as shared-mime-info's update-mime-database writes them
// ("weight:type:glob[:flags]"). Only globs of one plain extension ("*.md")
// are kept, each as its extension, its type, its weight and whether it is
// compared with case ("cs"); "__NOGLOBS__" lines and wildcards are passed over.
//
// Any user may put a file where their own data folder's database goes, and
// the environment may name one folder many times. So the read is bounded:
// only regular files, opened without blocking; each file once, however many
// times and by whatever path its folder is named; at most 4 MiB of a file
// and 16 MiB of all (a sparse file of gigabytes holds nothing but costs its
// reading), lines of 4 KiB, 1,024 folders; and the read ends at 100,000
// globs or 4 MiB of their extensions and types. Nothing else of the files
// is kept.
// Stateless; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace MimeGlobs {

struct Glob {
  uint32_t at = 0;                   // where its extension, then its type, lie in Globs::text
  uint16_t extension = 0, type = 0;  // their lengths
  uint16_t weight = 0;
  bool caseSensitive = false;
};

struct Globs {
  std::string text;
  std::vector<Glob> list;  // as read: the first folder's first, each file's lines in order
  bool capped = false;     // a cap ended the read

  std::string_view extension(const Glob& g) const { return std::string_view(text).substr(g.at, g.extension); }
  std::string_view type(const Glob& g) const { return std::string_view(text).substr(g.at + g.extension, g.type); }
};

struct Limits {
  size_t fileBytes = size_t{4} << 20;
  size_t totalBytes = size_t{16} << 20;
  size_t lineBytes = 4096;
  size_t folders = 1024;
  size_t globs = 100000;
  size_t keptBytes = size_t{4} << 20;
};

// The globs of "<folder>/mime/globs2" of each folder, in order; a file that
// is missing, unreadable or no regular file adds nothing.
Globs read(const std::vector<std::string>& folders, const Limits& limits = {});

}  // namespace MimeGlobs
