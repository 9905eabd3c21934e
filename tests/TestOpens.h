// How often folders are opened to be read, by the kernel's own record of
// opens (inotify): a test of a walk that must read each folder once.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace testenv {

class FolderOpens {
 public:
  // Starts counting the opens of each of `folders`.
  explicit FolderOpens(const std::vector<std::string>& folders)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), opens_(folders.size(), 0) {
    for (size_t i = 0; fd_ >= 0 && i < folders.size(); ++i)
      index_[::inotify_add_watch(fd_, folders[i].c_str(), IN_OPEN | IN_CLOSE_NOWRITE | IN_ONLYDIR)] = i;
  }
  ~FolderOpens() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderOpens(const FolderOpens&) = delete;
  FolderOpens& operator=(const FolderOpens&) = delete;

  bool ok() const { return fd_ >= 0 && !index_.contains(-1); }

  // The opens of each folder so far, in the order given. An open is recorded
  // when it is made, so those of a call that returned are all there.
  std::vector<int> counts() {
    alignas(struct inotify_event) char buffer[65536];
    for (ssize_t n; fd_ >= 0 && (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
        // The folder's own open (an open of an entry in it names the entry); an open and its close never merge.
        if (e->len == 0 && (e->mask & IN_OPEN) && index_.contains(e->wd)) ++opens_[index_[e->wd]];
        at += ssize_t(sizeof(struct inotify_event) + e->len);
      }
    }
    return opens_;
  }

 private:
  int fd_;
  std::map<int, size_t> index_;  // watch -> folder
  std::vector<int> opens_;
};

}  // namespace testenv
