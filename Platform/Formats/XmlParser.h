// An event-driven XML reader.
//
// Stand-in for the platform's event-driven XML parser, on expat, with
// namespace processing off: element and attribute names arrive exactly as
// written, prefix included ("sparkle:version"). The text of CDATA sections is
// not reported (no CDATA callback), and external entities are never loaded.
// Parsing stops at the first error; the events before it have been delivered.
// Stateless; one parse belongs to the calling thread.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace XmlParser {

// An element's attributes as written, in document order.
using Attributes = std::vector<std::pair<std::string_view, std::string_view>>;

// The value of attribute `name`, if present.
const std::string_view* attribute(const Attributes& attributes, std::string_view name);

// What a parse tells, in document order. Views live only during the call.
class Delegate {
 public:
  virtual ~Delegate() = default;
  virtual void didStartElement(std::string_view name, const Attributes& attributes) = 0;
  virtual void foundCharacters(std::string_view text) = 0;
  virtual void didEndElement(std::string_view name) = 0;
};

// Parses `bytes` as one whole document; true when it was well-formed.
bool parse(std::string_view bytes, Delegate& delegate);

}  // namespace XmlParser
