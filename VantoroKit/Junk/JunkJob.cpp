#include "VantoroKit/Junk/JunkJob.h"

#include <chrono>

#include "Platform/Services/Settings.h"
#include "VantoroKit/Admin/Removal.h"
#include "VantoroKit/Core/LastClean.h"

JunkJob::JunkJob(JunkServices services) : services_(std::move(services)) {}

Removal::Movers JunkServices::movers() const {
  Removal::Movers m = Removal::Movers::standard();
  m.user = [trash = trash](const std::vector<std::string>& urls,
                           const std::unordered_map<std::string, int64_t>& sizes) {
    Trashed t = trash(urls, sizes);
    return FS::TrashResult{t.freed, std::move(t.failed)};
  };
  m.approved = adminApproved;
  m.helper = adminTrash;
  m.rootPath = rootPath;
  return m;
}

bool JunkJob::scan() {
  const bool approved = services_.adminApproved && services_.adminApproved();
  return runs_.start([s = services_, counter = counter_, approved](const Runs::Run&) {
    Found out;
    counter->reset();
    counter->begin("Looking for junk");
    {
      ScanCounter::Binding bind(counter.get());
      out.cats = s.scan();
    }
    if (!approved) return out;
    counter->begin("Checking system files");
    if (std::optional<std::vector<JunkCategory>> admin = s.adminScanJunk()) {
      for (JunkCategory& c : *admin) out.cats.push_back(std::move(c));
    } else {
      out.adminUnavailable = true;
    }
    return out;
  });
}

bool JunkJob::clean(std::vector<FileItem> rooted, std::vector<std::string> own,
                    std::unordered_map<std::string, int64_t> sizes) {
  return runs_.start(
      [s = services_, rooted = std::move(rooted), own = std::move(own), sizes = std::move(sizes)](const Runs::Run&) {
        Found out;
        Cleaned& c = out.cleaned.emplace();
        // What the helper found goes through the helper alone; the user's own
        // items never go to it.
        std::vector<Removal::Item> items;
        for (const FileItem& it : rooted) items.push_back({it.url, it.size, Removal::Route::helperOnly});
        for (const std::string& url : own) {
          auto size = sizes.find(url);
          items.push_back({url, size == sizes.end() ? -1 : size->second, Removal::Route::userOnly});
        }
        const Removal::Moved moved = Removal::toTrash(s.movers(), items);
        c.movedByHelper = moved.movedByHelper;
        c.freed = moved.freed;
        c.skipped = static_cast<int64_t>(moved.left.size());
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        LastClean::record(Settings::standard(), c.freed, now);
        out.cats = s.scan();  // no counter bound: the page keeps the list meanwhile
        return out;
      });
}

int64_t JunkJob::total(const std::vector<JunkCategory>& cats) {
  int64_t sum = 0;
  for (const JunkCategory& c : cats)
    if (c.enabled) sum += c.total();
  return sum;
}
