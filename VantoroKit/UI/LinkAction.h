// The actions behind the application's own "vantoro" links. There is one:
// "vantoro://clean", which the widget's Clean link opens. Pure.
#pragma once

#include <optional>
#include <string_view>

struct LinkAction {
  enum Kind { cleanSafeJunk };
  Kind kind = cleanSafeJunk;

  // The action of a link, or none. Scheme and host are compared exactly
  // (case matters); a path, query or fragment is ignored.
  static std::optional<LinkAction> from(std::string_view url);
};
