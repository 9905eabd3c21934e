#include "Platform/Text/Locale.h"

#include <cstdlib>

#include <unicode/ucol.h>

namespace Locale {
namespace {

// The locale name that governs `category` ("LC_MESSAGES", "LC_COLLATE").
std::string localeName(const char* category) {
  for (const char* var : {"LC_ALL", category, "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "";
}

// "de_DE.UTF-8@euro" -> language "de", region "DE".
struct Parts {
  std::string language;
  std::string region;
};

Parts split(const std::string& name) {
  Parts p;
  std::string base = name.substr(0, name.find_first_of(".@"));
  if (base == "C" || base == "POSIX") return p;
  size_t bar = base.find('_');
  p.language = base.substr(0, bar);
  if (bar != std::string::npos) p.region = base.substr(bar + 1);
  return p;
}

bool validRegion(const std::string& r) {
  if (r.size() == 2) {
    for (char c : r)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
  }
  if (r.size() == 3) {
    for (char c : r)
      if (c < '0' || c > '9') return false;
    return true;
  }
  return false;
}

}  // namespace

std::string region() {
  std::string r = split(localeName("LC_MESSAGES")).region;
  if (!validRegion(r)) return "";
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

struct NameCollator::Impl {
  UCollator* collator = nullptr;
};

NameCollator::NameCollator() : impl_(std::make_unique<Impl>()) {
  Parts p = split(localeName("LC_COLLATE"));
  std::string id = p.language;
  if (!id.empty() && validRegion(p.region)) id += "_" + p.region;
  UErrorCode err = U_ZERO_ERROR;
  // The empty id is ICU's root order, which suits "C" and an unset locale.
  impl_->collator = ucol_open(id.c_str(), &err);
  if (U_FAILURE(err)) {
    err = U_ZERO_ERROR;
    impl_->collator = ucol_open("", &err);
  }
  if (impl_->collator) ucol_setStrength(impl_->collator, UCOL_SECONDARY);
}

NameCollator::~NameCollator() {
  if (impl_->collator) ucol_close(impl_->collator);
}

bool NameCollator::less(std::string_view a, std::string_view b) const {
  if (!impl_->collator) return a < b;
  UErrorCode err = U_ZERO_ERROR;
  UCollationResult r = ucol_strcollUTF8(impl_->collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                        static_cast<int32_t>(b.size()), &err);
  if (U_FAILURE(err)) return a < b;
  return r == UCOL_LESS;
}

}  // namespace Locale
