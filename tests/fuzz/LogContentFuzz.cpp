// libFuzzer target: the head of a log as System Junk reads it (whatever
// bytes a program or a person wrote), also unpacked as a gzip stream's head,
// and a file name as a log's name. No crash, no more than a head's worth
// unpacked, and a line of talk in front never leaves any head reading as
// diagnostics.
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Formats/Archive.h"
#include "VantoroKit/Recognition/LogContent.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  LogContent::judge(in);
  // A compressed head: never more than a head's worth comes out, whatever it declares.
  if (auto unpacked = Archive::gzipHead(in, LogContent::kHeadBytes)) {
    check(unpacked->size() <= LogContent::kHeadBytes);
    LogContent::judge(*unpacked);
  }
  // Talk in front wins, unless the input is not text at all.
  const std::string talk = "[10:00] <ann> hello there\n" + std::string(in);
  const LogContent::Reads t = LogContent::judge(std::string_view(talk).substr(0, LogContent::kHeadBytes));
  check(t != LogContent::Reads::diagnostics);
  // A name: first line as the name, the rest as the program.
  const size_t nl = in.find('\n');
  LogContent::isDiagnosticName(in.substr(0, nl), nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1));
  return 0;
}
