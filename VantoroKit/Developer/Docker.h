// What the developer tools know about Docker: where its command-line tool
// is, its disk-usage listing, and the prune command (with what it does) for
// each kind of data.
//
// Stateless; callable from any thread. path() only looks at files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Files/Files.h"
#include "Platform/Files/Places.h"

// One kind of Docker data, as "system df" lists it.
struct DockerUsage {
  std::string type;    // "Images", "Containers", "Local Volumes", "Build Cache"
  std::string count;   // as Docker printed it; only shown
  std::string active;  // as Docker printed it; only shown
  int64_t size = 0;
  int64_t reclaimable = 0;

  const std::string& id() const { return type; }
  bool operator==(const DockerUsage&) const = default;
};

namespace Docker {

// A prune command: docker's arguments and what it does, for the question.
struct Prune {
  std::vector<std::string> args;
  std::string meaning;
};

// The usage listing may take this long; a prune this long within Clean All.
inline constexpr double kListTimeout = 30;
inline constexpr double kCleanTimeout = 300;

// The first executable of /usr/local/bin/docker, /opt/homebrew/bin/docker,
// /Applications/Docker.app/Contents/Resources/bin/docker (under the system
// root of `roots`), home/.docker/bin/docker and home/.orbstack/bin/docker,
// then where Linux installs it: /usr/bin/docker (the distributions' and
// Docker's own packages) and "docker" in the folders of `searchPath` (a PATH
// value; empty: none). std::nullopt when there is none. The tool finds its
// engine itself: its context, $DOCKER_HOST (passed on to it) or the socket
// /var/run/docker.sock.
std::optional<std::string> path(const Places::Roots& roots = Places::current(),
                                const std::string& searchPath = Files::searchPath());

// The rows of "system df --format {{json .}}" (one JSON object per line), in
// order; lines that are no object or have no text "Type" are skipped.
std::vector<DockerUsage> parseDF(std::string_view text);

// The prune of "Containers", "Images", "Build Cache" or "Local Volumes";
// std::nullopt for any other type. Every command passes "-f".
std::optional<Prune> prune(std::string_view type);

}  // namespace Docker
