// What the app, the agent and the helper daemon agree on: the names under
// which the daemon is registered and reached, and the protocol version.
// Constants only; callable from any thread.
//
// Linux has no code signatures, so there is no signing team and no
// requirement text: the daemon admits callers by their account and by the
// installed program they run, and the app admits the daemon by the socket
// folder's owner and the peer's uid (see Platform/Services/LocalService.h).
#pragma once

#include <string>

#include "BuildInfo.h"

namespace HelperInfo {

// The daemon's service label ("org.vantoro.Vantoro.helper"): the systemd
// units are named after it.
inline const std::string label = std::string(BuildInfo::bundleIdentifier) + ".helper";
// The name under which the daemon is registered with the service manager.
inline const std::string plistName = label + ".plist";
// The application's own identifier.
inline const std::string appIdentifier = BuildInfo::bundleIdentifier;
// The protocol version the daemon reports and the app expects.
inline const std::string version = "4";
// Where the daemon listens: a root-owned folder that only root may write.
inline const std::string socketPath = "/run/vantoro/helper.sock";

}  // namespace HelperInfo
