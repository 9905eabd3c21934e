#include "Platform/Network/Url.h"

namespace Url {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Characters of a URI reference besides escapes: unreserved, reserved
// (gen-delims and sub-delims). "#" may appear once, before the fragment.
bool isUriChar(char c) {
  if (isUnreserved(c)) return true;
  switch (c) {
    case ':':
    case '/':
    case '?':
    case '#':
    case '[':
    case ']':
    case '@':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// Length of the scheme before its ":"; 0 when `text` has none.
size_t schemeLength(std::string_view text) {
  if (text.empty() || !isAlpha(text[0])) return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return i;
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

}  // namespace

bool parses(std::string_view text) {
  if (text.empty()) return false;
  bool fragment = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
    } else if (c == '#') {
      if (fragment) return false;
      fragment = true;
    } else if (!isUriChar(c)) {
      return false;
    }
  }
  // A "[" or "]" only in a bracketed host: "https://[::1]/".
  size_t open = text.find('[');
  size_t close = text.find(']');
  if (open != std::string_view::npos || close != std::string_view::npos) {
    size_t s = schemeLength(text);
    if (s == 0 || text.substr(s, 3) != "://" || open != s + 3 || close == std::string_view::npos || close < open ||
        text.find('[', open + 1) != std::string_view::npos || text.find(']', close + 1) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> scheme(std::string_view text) {
  size_t n = schemeLength(text);
  if (n == 0 || !parses(text)) return std::nullopt;
  return std::string(text.substr(0, n));
}

std::string queryEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (isUnreserved(c)) {
      out += c;
    } else {
      auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::string> lastPathComponent(std::string_view text) {
  if (!parses(text)) return std::nullopt;
  std::string_view path = text.substr(0, text.find_first_of("?#"));
  if (size_t n = schemeLength(path)) {
    path.remove_prefix(n + 1);
    // "//authority" comes before the path.
    if (path.substr(0, 2) == "//") {
      size_t slash = path.find('/', 2);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
  }
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty()) return std::nullopt;
  return percentDecoded(last);
}

}  // namespace Url
