#include "VantoroKit/Security/Adware.h"

#include <algorithm>
#include <cctype>

#include "VantoroKit/Updates/UpdateHash.h"

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

size_t hashList(const std::vector<std::string>& list) {
  size_t h = list.size();
  for (const std::string& s : list) h = updatehash::combine(h, s);
  return h;
}

// The app's name of a program inside an "*.app" bundle: the last component
// before the first ".app/", without the extension.
std::optional<std::string> bundleName(const std::string& program) {
  const size_t at = program.find(".app/");
  if (at == std::string::npos) return std::nullopt;
  const std::string before = program.substr(0, at);
  const size_t slash = before.rfind('/');
  return slash == std::string::npos ? before : before.substr(slash + 1);
}

bool holds(const std::vector<Adware::Finding>& findings, const std::string& path) {
  return std::any_of(findings.begin(), findings.end(), [&](const Adware::Finding& f) {
    return std::find(f.files.begin(), f.files.end(), path) != f.files.end();
  });
}

}  // namespace

namespace Adware {

std::string Finding::id() const {
  std::string out;
  for (size_t i = 0; i < files.size(); ++i) out += (i ? "|" : "") + files[i];
  return out;
}

const std::vector<AdwareSignature>& signatures() {
  static const std::vector<AdwareSignature> table = {
      {"Genieo", {"com.genieo", "com.installmac"}},
      {"VSearch", {"com.vsearch"}},
      {"Conduit", {"com.conduit"}},
      {"Spigot", {"com.spigot"}},
      {"Crossrider", {"com.crossrider"}},
      {"PCVARK (Advanced Mac Cleaner, Mac Auto Fixer)", {"com.pcv", "com.pcvark"}},
  };
  return table;
}

std::optional<std::string> family(std::string_view identifier) {
  const std::string id = lower(identifier);
  for (const AdwareSignature& s : signatures()) {
    for (const std::string& p : s.prefixes) {
      if (id == p || (id.size() > p.size() && id.starts_with(p) && id[p.size()] == '.')) return s.family;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ownProgram(std::string_view program, std::string_view label) {
  if (program.empty() || program[0] != '/') return std::nullopt;
  // Split keeping empty pieces; the first piece is the empty text before the leading "/".
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    const size_t slash = program.find('/', start);
    pieces.push_back(program.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (pieces.size() < 2) return std::nullopt;
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].empty() || pieces[i] == "." || pieces[i] == "..") return std::nullopt;
  }
  const std::string_view file = pieces.back();
  if (family(file) || lower(file).find(lower(label)) != std::string::npos) return std::string(program);
  return std::nullopt;
}

std::vector<Finding> find(const std::vector<AppBundle>& apps, const std::vector<BackgroundItem>& startup,
                          const std::vector<LoginItem>& login) {
  std::vector<Finding> out;
  for (const AppBundle& app : apps) {
    if (auto f = family(app.bundleID)) out.push_back({*f, app.name, {app.url}, {}});
  }
  for (const BackgroundItem& job : startup) {
    auto f = family(job.label);
    if (!f) continue;
    Finding finding{*f, job.listedName.value_or(job.label), {job.plist}, {job.label}};
    if (job.program) {
      if (auto own = ownProgram(*job.program, job.label)) finding.files.push_back(*own);
      if (auto app = bundleName(*job.program)) finding.name = *app;
    }
    out.push_back(std::move(finding));
  }
  for (const LoginItem& item : login) {
    if (!item.bundleID || !item.url) continue;
    auto f = family(*item.bundleID);
    if (!f || holds(out, *item.url)) continue;
    out.push_back({*f, item.name, {*item.url}, {}});
  }
  return out;
}

}  // namespace Adware

size_t std::hash<AdwareSignature>::operator()(const AdwareSignature& s) const noexcept {
  return updatehash::combine(s.family, hashList(s.prefixes));
}

size_t std::hash<Adware::Finding>::operator()(const Adware::Finding& f) const noexcept {
  return updatehash::combine(f.family, f.name, hashList(f.files), hashList(f.labels));
}
