// LZFSE streams: the platform's data compression for the LZFSE algorithm,
// written from the published format.
//
// A stream is a run of blocks, each opened by a four-byte magic and the last
// one "bvx$". The decoder reads every kind: "bvx-" (stored bytes), "bvx1"
// and "bvx2" (literals and match triples coded with finite-state entropy
// tables, stored plain or packed), "bvxn" (LZVN). Matches may reach into the
// output of earlier blocks, as the format allows.
//
// The encoder writes LZVN blocks of up to 1 MiB, or a stored block where
// LZVN does not shrink one; it writes no entropy-coded blocks, which gain
// little on the small bodies it is used for. Its blocks never reach back
// into an earlier block.
//
// Stateless; callable from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Lzfse {

// Decoded output never grows beyond this: a few bytes of a crafted stream can
// claim gigabytes.
inline constexpr size_t kMaxOutput = size_t(512) << 20;

// The stream of `bytes`. std::nullopt when they are longer than kMaxOutput
// (the decoder would refuse the stream).
std::optional<std::string> encode(std::string_view bytes);

// The bytes of a whole stream, up to its "bvx$" block (anything after it is
// ignored). std::nullopt when the stream is cut short, holds an unknown or
// malformed block, or decodes to more than `maxOutput` bytes. Output space is
// taken only as far as a block's own counts let it produce output.
std::optional<std::string> decode(std::string_view stream, size_t maxOutput = kMaxOutput);

}  // namespace Lzfse
