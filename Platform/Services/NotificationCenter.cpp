/*
 * Keeps one process-wide table of observers behind a mutex, keyed by token. Posting gathers the
 * matching callbacks under the lock and runs them on the calling thread once it is released;
 * shared ownership keeps a callback alive through those calls even if it is removed in between.
 */
#include "Platform/Services/NotificationCenter.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace NotificationCenter {
namespace {

struct Entry {
  std::string name;
  std::shared_ptr<std::function<void(const std::string&)>> callback;
};

std::mutex& mu() {
  static std::mutex m;
  return m;
}
std::map<Token, Entry>& entries() {  // guarded by mu()
  static std::map<Token, Entry> e;
  return e;
}
// Tokens count upwards and the map is sorted by them, which is what makes post() call observers in
// the order they were added.
Token nextToken = 1;  // guarded by mu()

}  // namespace

void post(const std::string& name, const std::string& object) {
  std::vector<std::shared_ptr<std::function<void(const std::string&)>>> calls;
  {
    std::lock_guard g(mu());
    for (auto& [t, e] : entries())
      if (e.name == name) calls.push_back(e.callback);
  }
  // Called outside the lock, so an observer may post, observe or remove.
  for (auto& c : calls) (*c)(object);
}

Token observe(const std::string& name, std::function<void(const std::string&)> callback) {
  std::lock_guard g(mu());
  Token t = nextToken++;
  entries()[t] = Entry{name, std::make_shared<std::function<void(const std::string&)>>(std::move(callback))};
  return t;
}

Token observe(const std::string& name, std::function<void()> callback) {
  return observe(name, std::function<void(const std::string&)>([c = std::move(callback)](const std::string&) { c(); }));
}

void remove(Token token) {
  std::lock_guard g(mu());
  entries().erase(token);
}

}  // namespace NotificationCenter
