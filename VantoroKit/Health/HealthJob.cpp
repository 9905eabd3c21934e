/*
 * Takes the battery and disk readings in a job run, then updates the battery history and reads it
 * back.
 */
#include "VantoroKit/Health/HealthJob.h"

#include <ctime>

#include "Platform/Text/Calendar.h"

HealthJob::HealthJob(Sources sources) : sources_(std::move(sources)) {
  if (!sources_.history) sources_.history = &HealthHistory::shared();
}

bool HealthJob::load() {
  return runs_.start([s = sources_](const Runs::Run& run) {
    Readings r;
    r.battery = s.battery();
    r.disk = s.disk();
    run.report(r);
    // Recording comes before loading so that the history handed out can include today's point.
    if (r.battery) s.history->record(*r.battery, static_cast<int64_t>(time(nullptr)), Calendar::current());
    r.history = s.history->load();
    if (s.published) s.published(r.battery ? r.battery->health : std::nullopt, r.disk);
    return r;
  });
}
