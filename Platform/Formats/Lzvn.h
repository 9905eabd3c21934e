// LZVN, the byte-aligned match coder inside LZFSE's "bvxn" blocks (used by
// Platform/Formats/Lzfse.cpp only).
//
// An LZVN payload is a run of opcodes, each giving a few literal bytes that
// follow it and a match (length, distance) copied from the output so far,
// and ends with the end-of-stream opcode 0x06 and seven bytes after it.
// Stateless; callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Lzvn {

// Appends the decoded `payload` to `out`. `blockEnd` is the size `out` must
// have once the payload ends; matches may reach back to the start of `out`.
// False when an opcode is unknown or cut short, a match reaches before the
// start of `out`, the output would pass `blockEnd`, or the end-of-stream
// opcode is missing, not last, or comes before `blockEnd`. `out` then holds
// a partial block.
bool decode(std::string_view payload, std::string& out, size_t blockEnd);

// The payload for `bytes`, matches reaching at most 65,535 bytes back and
// never before the start of `bytes`.
std::string encode(std::string_view bytes);

// A block's output is at most this many times its payload: no opcode yields
// more per byte (a two-byte long match copies 271 bytes).
inline constexpr size_t kMaxExpansion = 136;

}  // namespace Lzvn
