// A check of a property list's bytes before libplist 2.2 sees them.
#pragma once

#include <string_view>

namespace PlistShape {

struct Limits {
  // Containers nested at most this many levels, the top one being the first (at most 255).
  unsigned maxDepth = 32;
};

// libplist 2.2 parses and frees nested containers recursively, parses an
// object again for every reference to it and copies a string or data object
// once per reference: a file of a few hundred bytes overflows the stack, never
// finishes or takes gigabytes. True when `bytes` is safe to hand to it: in
// XML, containers nested at most `maxDepth` deep and no NUL character, raw or
// as a character reference; in binary the same, no
// container reached twice, no more references than bytes, the strings and
// data it would copy at most a few times the file, and no text holding a NUL
// character (libplist asserts on reading one).
bool safeToParse(std::string_view bytes, const Limits& limits);

}  // namespace PlistShape
