// The verdict on the code signature of a program that starts by itself, and
// the line the Startup page shows for it.
//
// Made through the CodeSigning layer: Linux makes no static code object for
// any file, so there of() gives none and no item carries a verdict; tests
// hand in a checker that reports signatures of their own. Stateless;
// callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Apps/CodeSigning.h"

struct Signature {
  // In this order. `unsignedCode`: the file carries no signature at all.
  enum class Kind { apple, appStore, developerID, otherCert, adhoc, unsignedCode, broken };

  Kind kind = Kind::unsignedCode;
  std::optional<std::string> developer;  // from the leaf certificate; "Apple" for apple
  bool notarised = false;

  // The verdict on the file at `path`; std::nullopt when nothing is there or
  // no static code object can be made for it.
  static std::optional<Signature> of(const std::string& path, const CodeSigning& signing = CodeSigning::system());

  // "Apple", "<developer> · Notarised", "Not signed" and the like.
  std::string summary() const;
  // Whether the kind deserves a look: otherCert, adhoc, unsignedCode or broken.
  bool doubtful() const;

  bool operator==(const Signature&) const = default;
};

// The kind's name as written in code ("developerID", "unsigned").
std::string_view rawName(Signature::Kind kind);
