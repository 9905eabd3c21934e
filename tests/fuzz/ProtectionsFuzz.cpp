// libFuzzer target: the readers of the firewalls' and unattended upgrades'
// configuration and output (Protections::dropsInput on nft's JSON listing;
// Protections::ufw on ufw.conf; Protections::automaticUpdates on a file of
// apt.conf.d) on any bytes. Reading must end without a crash or an
// out-of-bounds read; unattended upgrades, installed here, are never unknown.
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/System/Protections.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Protections::dropsInput(std::string_view(reinterpret_cast<const char*>(data), size));
  fuzzfiles::write("root/etc/ufw/ufw.conf", data, size);
  fuzzfiles::write("root/etc/apt/apt.conf.d/20auto-upgrades", data, size);
  static const bool installed = [] {
    fuzzfiles::write("root/usr/bin/unattended-upgrade", reinterpret_cast<const uint8_t*>("#!/bin/sh\n"), 10);
    return true;
  }();
  (void)installed;
  Places::Roots roots;
  roots.root = fuzzfiles::folder() + "/root";
  Protections::ufw(roots);
  check(Protections::automaticUpdates(roots).has_value());
  return 0;
}
