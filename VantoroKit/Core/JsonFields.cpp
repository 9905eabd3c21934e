/*
 * Turns paths and file identities into JSON values and checks them strictly on the way back. The
 * readers return false only for malformed values, so a caller tells absence by whether `out` was
 * filled. getPath builds on getText and then prefers the exact bytes, while getFileID passes its
 * signed numbers through getInt64.
 */
#include "VantoroKit/Core/JsonFields.h"

#include <limits>

#include "Platform/Files/Trash.h"
#include "Platform/Text/Utf8.h"

namespace JsonFields {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

void putPath(ordered_json& o, const std::string& key, const std::string& path) {
  if (Utf8::valid(path)) {
    o[key] = path;
  } else {
    o[key] = Utf8::repaired(path);
    o[key + "Raw"] = Trash::encodePath(path);
  }
}

bool getText(const json& o, const std::string& key, std::optional<std::string>& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool getPath(const json& o, const std::string& key, std::optional<std::string>& out) {
  if (!getText(o, key, out)) return false;
  auto raw = o.find(key + "Raw");
  if (out && raw != o.end() && raw->is_string()) {
    // A "Raw" that does not decode is no error: the display form read above stays in `out`.
    bool ok = false;
    std::string bytes = Trash::decodePath(raw->get<std::string>(), &ok);
    if (ok) out = bytes;
  }
  // No path holds a NUL: a file that says otherwise is malformed.
  return !out || out->find('\0') == std::string::npos;
}

std::optional<int64_t> getInt64(const json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    // Checked before the cast, which would turn 9223372036854775808 (2^63) into a negative number.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

ordered_json fileID(const FileID& id) {
  ordered_json f = ordered_json::object();
  f["device"] = id.device;
  f["inode"] = id.inode;
  if (id.birth) f["birth"] = *id.birth;
  return f;
}

bool getFileID(const json& o, const std::string& key, std::optional<FileID>& out) {
  auto fid = o.find(key);
  if (fid == o.end() || fid->is_null()) return true;
  if (!fid->is_object()) return false;
  auto dev = fid->find("device");
  auto ino = fid->find("inode");
  if (dev == fid->end() || ino == fid->end() || !ino->is_number_integer()) return false;
  auto device = getInt64(*dev);
  if (!device) return false;
  // The inode may use all 64 unsigned bits, so getInt64 does not fit; a stored -1 would otherwise
  // read as 2^64 - 1.
  if (!ino->is_number_unsigned() && ino->get<int64_t>() < 0) return false;
  FileID id{*device, ino->get<uint64_t>(), std::nullopt};
  auto birth = fid->find("birth");
  if (birth != fid->end() && !birth->is_null()) {
    id.birth = getInt64(*birth);
    if (!id.birth) return false;
  }
  // Assigned last, so a malformed identity leaves `out` untouched.
  out = id;
  return true;
}

}  // namespace JsonFields
