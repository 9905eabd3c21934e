// Fields shared by the app's JSON files (history.json, organize-last.json):
// paths that may not be valid UTF-8, signed 64-bit numbers and file
// identities. Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "VantoroKit/Core/History.h"

namespace JsonFields {

// JSON text must be UTF-8. A path that is not keeps its display form under
// `key` and its exact bytes, percent-encoded, under `key` + "Raw"; readers of
// the plain format ignore the extra key.
void putPath(nlohmann::ordered_json& o, const std::string& key, const std::string& path);

// An optional text key: absent or null leaves `out` alone. False when the value has the wrong type.
bool getText(const nlohmann::json& o, const std::string& key, std::optional<std::string>& out);
// The same for a path written by putPath: the exact bytes where "Raw" holds
// them. False also for a path holding a NUL.
bool getPath(const nlohmann::json& o, const std::string& key, std::optional<std::string>& out);

// A signed 64-bit integer; std::nullopt for any other value.
std::optional<int64_t> getInt64(const nlohmann::json& v);

// {"device", "inode"} and, where known, "birth".
nlohmann::ordered_json fileID(const FileID& id);
// The identity under `key`: absent or null leaves `out` empty. False when it
// is malformed ("device" and "inode" are required; "birth" is optional).
bool getFileID(const nlohmann::json& o, const std::string& key, std::optional<FileID>& out);

}  // namespace JsonFields
