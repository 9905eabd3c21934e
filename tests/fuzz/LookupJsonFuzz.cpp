// libFuzzer target: the store lookup's JSON answer. Any body: no crash; an
// update is reported only as a success, for the installed app, with a store
// link of the fixed form or none.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "VantoroKit/Updates/UpdateChecker.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  AppBundle app;
  app.url = "/Applications/Fuzz.app";
  app.name = "Fuzz";
  app.bundleID = "org.example.fuzz";
  app.fromAppStore = true;
  for (const char* installed : {"", "1.0", "99999999999999999999.1"}) {
    app.version = installed;
    UpdateChecker::Outcome o = UpdateChecker::readLookup(app, body, "apps.example.com");
    if (!o.update) continue;
    check(o.ok);
    check(o.update->app == app && o.update->installed == app.version);
    check(!o.update->storeURL || o.update->storeURL->starts_with("macappstore://apps.example.com/app/id"));
  }
  return 0;
}
