// What a file is by its name, as the system's MIME database says: the
// globs of shared-mime-info as installed ("mime/globs2" of XDG_DATA_HOME and
// of each folder of XDG_DATA_DIRS, "/usr/local/share:/usr/share" when unset),
// which every installed app adds its own types to. A document is what a
// person keeps: text, office files, pictures, audio, video, archives and the
// project files of any installed app; a program's own data (executables,
// libraries, logs, backups, databases) is not.
//
// The database is read once per set of folders, by MimeGlobs (its bounds:
// each file once and at most 4 MiB, 16 MiB of all, the read ended at
// 100,000 globs, only regular files opened without blocking). With no
// database installed, a fallback list of common document endings stands
// in. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Documents {

// The database the environment names now, held for a walk's many questions.
class Database {
 public:
  static Database current();

  // The database of `folders` (each one's "mime/globs2", the first folder's
  // globs first), read now and kept by no one else: a file that is missing,
  // no regular file or unreadable adds nothing.
  static Database read(const std::vector<std::string>& folders);

  // The MIME type the database gives a file name by its extension ("*.md" ->
  // "text/markdown"), the longest extension first ("x.tar.gz"); case aside.
  std::optional<std::string> typeOf(std::string_view name) const;

  // Whether a file of this name is a document of any sort (above).
  bool isDocument(std::string_view name) const;

  // Whether it is a document an app may keep in its cache as the only copy:
  // office files and the project files of apps (a drawing's, a score's, a
  // circuit's), never the pictures, pages, scripts and data a cache is made of.
  bool isWorkInCache(std::string_view name) const;

  struct Globs;  // the reader's, opaque
  struct Pending;

 private:
  explicit Database(std::shared_ptr<Pending> pending) : pending_(std::move(pending)) {}
  // The globs, read on the first question about a name with an extension
  // (most names a walk asks about have none): shared by the copies.
  const Globs& globs() const;
  std::shared_ptr<Pending> pending_;
};

}  // namespace Documents
