/*
 * Runs a document through expat and forwards its events to a Delegate as they occur. parse() keeps
 * a State on its stack, which expat passes back to each callback as the user pointer. The
 * callbacks hand on views of expat's own buffers, so a delegate must copy what it wants to keep.
 */
#include "Platform/Formats/XmlParser.h"

#include <algorithm>
#include <climits>

#include <expat.h>

namespace XmlParser {
namespace {

struct State {
  Delegate& delegate;
  int cdata = 0;  // inside a CDATA section
};

void onStart(void* user, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<State*>(user);
  Attributes attributes;
  // expat lists names and values in turn up to a null pointer: a, 1, b, 2, null makes two pairs.
  for (const XML_Char** a = atts; a && a[0] && a[1]; a += 2) attributes.emplace_back(a[0], a[1]);
  s->delegate.didStartElement(name, attributes);
}

void onEnd(void* user, const XML_Char* name) { static_cast<State*>(user)->delegate.didEndElement(name); }

// expat may split one stretch of text over several calls, so a delegate has to join the pieces.
// The text has no terminating NUL, hence len.
void onText(void* user, const XML_Char* text, int len) {
  auto* s = static_cast<State*>(user);
  if (s->cdata == 0) s->delegate.foundCharacters(std::string_view(text, static_cast<size_t>(len)));
}

void onCdataStart(void* user) { ++static_cast<State*>(user)->cdata; }
void onCdataEnd(void* user) { --static_cast<State*>(user)->cdata; }

}  // namespace

// The result points into attributes and is valid only as long as that list.
const std::string_view* attribute(const Attributes& attributes, std::string_view name) {
  for (const auto& [n, v] : attributes)
    if (n == name) return &v;
  return nullptr;
}

bool parse(std::string_view bytes, Delegate& delegate) {
  XML_Parser p = XML_ParserCreate(nullptr);
  if (!p) return false;
  State state{delegate};
  XML_SetUserData(p, &state);
  XML_SetElementHandler(p, onStart, onEnd);
  XML_SetCharacterDataHandler(p, onText);
  XML_SetCdataSectionHandler(p, onCdataStart, onCdataEnd);
  // No external-entity handler: external entities are never fetched.
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  bool ok = true;
  const char* data = bytes.data();
  size_t left = bytes.size();
  // expat takes an int length: feed larger documents in pieces.
  do {
    const int piece = static_cast<int>(std::min<size_t>(left, INT_MAX / 2));
    left -= static_cast<size_t>(piece);
    // The last piece carries the final flag. Empty input still makes one call, so expat reports
    // the missing root element as an error.
    ok = XML_Parse(p, data, piece, left == 0) == XML_STATUS_OK;
    data += piece;
  } while (ok && left > 0);
  XML_ParserFree(p);
  return ok;
}

}  // namespace XmlParser
