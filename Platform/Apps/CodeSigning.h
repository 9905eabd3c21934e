// Static code-signing checks of bundles and executables.
//
// Stand-in for the platform's static code objects (making one for a path,
// checking its validity with flags and an optional requirement, reading its
// signing information and its designated requirement), behind one interface
// so that tests can hand in a fake with signatures of their own.
//
// Linux has no code signatures. The system checker therefore:
// - calls a bundle valid when it is intact: a real folder (not a link) whose
//   "Contents/Info.plist" reads and whose "CFBundleExecutable" names a regular
//   file in "Contents/MacOS"; a regular file outside a bundle is unsigned;
// - never reports a team identifier, signing flags or certificates;
// - has no designated requirement for anything, and no requirement holds.
// So whatever asks for a developer's identity gets none.
//
// Implementations keep no state: callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CodeSigning {
 public:
  enum class Status {
    valid,
    unsignedCode,  // a file that carries no signature at all
    invalid,       // a signature (or, on Linux, a bundle) that does not check out
    noCode,        // nothing there, or nothing a static code object can be made for
  };

  // Validity flags, as the platform numbers them.
  static constexpr uint32_t kCheckAllArchitectures = 0x1;
  static constexpr uint32_t kStrictValidate = 0x10;
  static constexpr uint32_t kDoNotValidateExecutable = 0x2;
  static constexpr uint32_t kDoNotValidateResources = 0x4;

  struct SigningInfo {
    std::optional<std::string> teamIdentifier;
    std::optional<uint32_t> flags;          // the signature's flags (ad hoc: 0x2)
    std::vector<std::string> certificates;  // subject summaries, leaf first
  };

  virtual ~CodeSigning() = default;

  // The validity of the code at `path` under `flags`, against `requirement`
  // (a requirement text) when one is given.
  virtual Status check(const std::string& path, uint32_t flags,
                       const std::optional<std::string>& requirement = std::nullopt) const = 0;
  // Its signing information; std::nullopt when no static code object can be made.
  virtual std::optional<SigningInfo> signingInformation(const std::string& path) const = 0;
  // Its designated requirement as text; std::nullopt when it has none.
  virtual std::optional<std::string> designatedRequirement(const std::string& path) const = 0;

  // Whether a static code object can be made for `path`, the first thing a
  // classifier of signatures asks. Never on Linux, where no file carries a
  // signature to read; a fake says yes where it has one to report.
  virtual bool makesStaticCode(const std::string& path) const;

  // The system's checker (see above for Linux).
  static const CodeSigning& system();
};
