// Known adware, recognised by the reverse-domain identifiers its software
// carries: the bundle identifiers of installed apps, the labels of launch
// jobs and the bundle identifiers of login items. Each finding says what to
// move to the Trash and which jobs to switch off first.
//
// Stateless; the signature table is immutable and made once on first use.
// Callable from any thread. Reads no files: it judges only what it is given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VantoroKit/Startup/BackgroundItems.h"
#include "VantoroKit/Updates/AppBundles.h"

// One adware family and the lower-case identifier prefixes of its software.
struct AdwareSignature {
  std::string family;
  std::vector<std::string> prefixes;

  bool operator==(const AdwareSignature&) const = default;
};

namespace Adware {

// One thing found.
struct Finding {
  std::string family;
  std::string name;                 // the app's, the job's or the login item's
  std::vector<std::string> files;   // paths moved to the Trash, in this order
  std::vector<std::string> labels;  // jobs switched off first; empty for apps and login items

  // The paths of `files` joined with "|"; empty without files.
  std::string id() const;
  bool operator==(const Finding&) const = default;
};

// The families, in the order they are tried.
const std::vector<AdwareSignature>& signatures();

// The family of an identifier, case ignored: it matches a prefix it equals or
// continues with "." ("com.genieo.x", not "com.genieox"); the first match wins.
std::optional<std::string> family(std::string_view identifier);

// The program of the job labelled `label` when it can be taken to be the
// adware's own: an absolute path without empty, "." or ".." components whose
// file name has a family or contains the label (case ignored). Shared
// programs (a shell, an interpreter) answer std::nullopt.
std::optional<std::string> ownProgram(std::string_view program, std::string_view label);

// Findings of the apps, then of the jobs, then of the login items, each in
// the given order; nothing merged, nothing sorted. A login item whose file an
// earlier finding holds already is not added again.
std::vector<Finding> find(const std::vector<AppBundle>& apps, const std::vector<BackgroundItem>& startup,
                          const std::vector<LoginItem>& login);

}  // namespace Adware

template <>
struct std::hash<AdwareSignature> {
  size_t operator()(const AdwareSignature& s) const noexcept;
};
template <>
struct std::hash<Adware::Finding> {
  size_t operator()(const Adware::Finding& f) const noexcept;
};
