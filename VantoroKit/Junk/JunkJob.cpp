#include "VantoroKit/Junk/JunkJob.h"

#include <chrono>

#include "Platform/Services/Settings.h"
#include "VantoroKit/Widget/WidgetFeed.h"

JunkJob::JunkJob(JunkServices services) : services_(std::move(services)) {}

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
        if (!rooted.empty()) {
          std::vector<std::string> urls;
          for (const FileItem& it : rooted) urls.push_back(it.url);
          c.movedByHelper = s.adminTrash(urls).value_or(std::set<std::string>{});
          for (const FileItem& it : rooted) {
            if (c.movedByHelper.count(s.rootPath(it.url)))
              c.freed += it.size;
            else
              ++c.skipped;  // sent but not reported as moved
          }
        }
        JunkServices::Trashed t = s.trash(own, sizes);
        c.freed += t.freed;
        c.skipped += static_cast<int64_t>(t.failed.size());
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        Settings::standard().set(WidgetFeed::kLastClean, now);
        Settings::standard().set(WidgetFeed::kLastFreed, int64_t{c.freed});
        out.cats = s.scan();  // no counter bound: the page keeps the list meanwhile
        return out;
      });
}
