#include "Platform/NotificationCenter.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace NotificationCenter {
namespace {

struct Entry {
  std::string name;
  std::shared_ptr<std::function<void()>> callback;
};

std::mutex& mu() {
  static std::mutex m;
  return m;
}
std::map<Token, Entry>& entries() {  // guarded by mu()
  static std::map<Token, Entry> e;
  return e;
}
Token nextToken = 1;  // guarded by mu()

}  // namespace

void post(const std::string& name) {
  std::vector<std::shared_ptr<std::function<void()>>> calls;
  {
    std::lock_guard g(mu());
    for (auto& [t, e] : entries())
      if (e.name == name) calls.push_back(e.callback);
  }
  // Called outside the lock, so an observer may post, observe or remove.
  for (auto& c : calls) (*c)();
}

Token observe(const std::string& name, std::function<void()> callback) {
  std::lock_guard g(mu());
  Token t = nextToken++;
  entries()[t] = Entry{name, std::make_shared<std::function<void()>>(std::move(callback))};
  return t;
}

void remove(Token token) {
  std::lock_guard g(mu());
  entries().erase(token);
}

}  // namespace NotificationCenter
