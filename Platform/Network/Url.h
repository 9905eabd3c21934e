// Checking and building URL texts.
//
// Stand-in for the platform's URL parsing from a string: a text parses when
// it is a URI reference of RFC 3986 (absolute or relative) made only of the
// characters a URL may hold, with every "%" starting an escape. Nothing is
// resolved or normalised. Stateless; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Url {

// Whether `text` parses as a URL; the empty text does not.
bool parses(std::string_view text);

// The scheme of `text` as written ("HTTPS" stays upper case); std::nullopt
// when `text` does not parse or has no scheme (a relative reference).
std::optional<std::string> scheme(std::string_view text);

// `text` percent-encoded for a query item's name or value: every byte but
// the unreserved characters of RFC 3986 is escaped.
std::string queryEscaped(std::string_view text);

// `text` with every "%XX" escape decoded; std::nullopt when an escape is
// malformed.
std::optional<std::string> percentDecoded(std::string_view text);

// The last segment of the URL's path, percent-decoded, a trailing "/"
// ignored: "https://h/a/Editor%202.zip?x=1" gives "Editor 2.zip".
// std::nullopt when `text` does not parse or its path has no segment.
std::optional<std::string> lastPathComponent(std::string_view text);

}  // namespace Url
