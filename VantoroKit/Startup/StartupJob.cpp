#include "VantoroKit/Startup/StartupJob.h"

#include "VantoroKit/Startup/BTM.h"

void StartupJob::load(Runs::Done done) {
  const bool withDump = services_.adminApproved && services_.adminApproved();
  runs_.start(
      [s = services_, withDump](const Runs::Run&) {
        std::optional<std::vector<BTMRecord>> btm;
        if (withDump && s.dump) {
          if (auto text = s.dump()) {
            auto records = BTM::parse(*text);
            if (!records.empty()) btm = std::move(records);  // a dump without records is none
          }
        }
        return s.scan(btm);
      },
      std::move(done));
}

bool StartupJob::empty() const {
  // A load that found nothing still answered: loading again finds nothing more.
  return !running() && !items();
}
