// The system's package records and the identity of package files, which
// stand beside the bundles' identifiers when the question is which software
// is installed, was removed, or a downloaded file installs:
// - dpkg's status file (root/var/lib/dpkg/status): installed packages, and
//   packages removed with their configuration left ("config-files");
// - dpkg's file lists (root/var/lib/dpkg/info/<package>.list): a package's programs;
// - apt's history logs (root/var/log/apt/history.log and its rotated ".gz"
//   copies): packages named as removed or purged;
// - a ".deb" file's "Package" field, read from its control archive in
//   process (libarchive for the ar and tar layers; gzip, xz or zstd), never
//   by running dpkg;
// - an ".rpm" file's name from its header, and the installed names of rpm's
//   database through "rpm -qa" where an rpm program is on PATH;
// - a ".flatpakref" file's "Name".
//
// Every reader takes the injectable roots of Places; what is missing,
// unreadable or malformed gives nothing (a file read from Downloads is
// nobody's word: sizes are bounded and parsing never trusts a length).
// Files are opened as Files::readRegular does, so a FIFO, socket or device
// put in a file's place is skipped, never waited on; a package file or a
// log is read only when it is itself a regular file, never through a link.
// Decompression stops when the bytes that come out pass the reader's limit,
// whatever the compressed size or a member's declared size.
// Stateless; callable from any thread.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Files/Places.h"

namespace SystemPackages {

struct DpkgRecord {
  std::string package;  // "Package"
  std::string state;    // the last word of "Status": "installed", "config-files", "not-installed", ...
};

// The records of dpkg's status file, in file order.
std::vector<DpkgRecord> dpkgRecords(const Places::Roots& r = Places::current());

// Names of the records whose state is "installed".
std::set<std::string> installedDebs(const Places::Roots& r = Places::current());

// The programs a package installed: the last components of the entries of
// its file list (any architecture's) in a bin or games folder; empty without a list.
std::vector<std::string> debPrograms(const std::string& package, const Places::Roots& r = Places::current());

// The package that placed each of `paths` (absolute, as the system sees
// them), by dpkg's file lists: of the packages named in `only` where it
// names any, else of every installed package; a path no list names is not in
// the answer. Reads each list once, so ask for all paths at once.
std::map<std::string, std::string> owners(const std::vector<std::string>& paths,
                                          const Places::Roots& r = Places::current(),
                                          const std::vector<std::string>& only = {});

// The desktop entries a package installed: the identifiers (file names less
// ".desktop") of the entries of its file list in an "applications" folder.
std::vector<std::string> debEntries(const std::string& package, const Places::Roots& r = Places::current());

// Packages named on "Remove:" and "Purge:" lines of apt's history logs
// (architecture qualifier dropped).
std::set<std::string> aptRemoved(const Places::Roots& r = Places::current());

// The "Package" field of a ".deb" file's control file; std::nullopt when the
// file is no Debian package or names none that dpkg would accept.
std::optional<std::string> debPackage(const std::string& path);

// The name in an ".rpm" file's header; std::nullopt when it is no rpm package.
std::optional<std::string> rpmPackage(const std::string& path);

// Names of installed rpm packages from "rpm -qa" (the first rpm on PATH);
// std::nullopt when there is none or it fails.
std::optional<std::set<std::string>> installedRpms();

// The "Name" of a ".flatpakref" file's "[Flatpak Ref]" group.
std::optional<std::string> flatpakrefName(const std::string& path);

// Whether a text is a package name as dpkg accepts it: lower-case letters,
// digits, "+", "-", ".", two or more characters, starting with a letter or digit.
bool isPackageName(const std::string& name);

}  // namespace SystemPackages
