#include "PlimsekKit/Notify.h"

#include <thread>

#include "Platform/Services/DesktopNotifications.h"

namespace Notify {

bool send(const std::string& title, const std::string& body) {
  return DesktopNotifications::deliver("Vantoro", title, body);
}

void post(const std::string& title, const std::string& body) {
  std::thread([title, body] { send(title, body); }).detach();
}

}  // namespace Notify
