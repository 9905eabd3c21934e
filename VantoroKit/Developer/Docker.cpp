#include "VantoroKit/Developer/Docker.h"

#include <nlohmann/json.hpp>

#include "Platform/Files/Files.h"
#include "Platform/Text/Text.h"
#include "VantoroKit/Developer/DevTool.h"

namespace Docker {

std::optional<std::string> path(const Places::Roots& roots, const std::string& searchPath) {
  const std::string candidates[] = {
      Places::systemPath(roots, "/usr/local/bin/docker"),
      Places::systemPath(roots, "/opt/homebrew/bin/docker"),
      Places::systemPath(roots, "/Applications/Docker.app/Contents/Resources/bin/docker"),
      roots.home + "/.docker/bin/docker",
      roots.home + "/.orbstack/bin/docker",
      Places::systemPath(roots, "/usr/bin/docker"),
  };
  for (const std::string& p : candidates)
    if (Files::isExecutableFile(p)) return p;
  return Files::findExecutable("docker", searchPath);
}

std::vector<DockerUsage> parseDF(std::string_view text) {
  using nlohmann::json;
  auto member = [](const json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::vector<DockerUsage> rows;
  for (std::string_view line : Text::pieces(text, '\n')) {
    const json o = json::parse(line, nullptr, false);
    if (o.is_discarded() || !o.is_object()) continue;
    auto type = o.find("Type");
    if (type == o.end() || !type->is_string()) continue;
    DockerUsage u;
    u.type = type->get<std::string>();
    u.count = member(o, "TotalCount");
    u.active = member(o, "Active");
    u.size = DevTool::bytes(member(o, "Size"));
    // "1.2GB (45%)": the first word is the size.
    const std::string reclaimable = member(o, "Reclaimable");
    const auto words = Text::pieces(reclaimable, ' ');
    if (!words.empty()) u.reclaimable = DevTool::bytes(words.front());
    rows.push_back(std::move(u));
  }
  return rows;
}

std::optional<Prune> prune(std::string_view type) {
  if (type == "Containers")
    return Prune{{"container", "prune", "-f"}, "Removes stopped containers. Running ones stay."};
  if (type == "Images")
    return Prune{{"image", "prune", "-a", "-f"}, "Removes images no container uses. They download again when needed."};
  if (type == "Build Cache")
    return Prune{{"builder", "prune", "-a", "-f"}, "Removes the build cache. The next builds take longer."};
  if (type == "Local Volumes")
    return Prune{{"volume", "prune", "-a", "-f"},
                 "Removes volumes no container uses. Data in them (databases and the like) is gone for good."};
  return std::nullopt;
}

}  // namespace Docker
