// Test helpers: programs run with their output captured, real accounts
// made with useradd for the length of a test (the tests run as root),
// accounts of a user database of the test's own (as anyone), copies of
// programs that another account can reach, and questions asked in a child
// process as an account that may not look, or as one that may look
// everywhere, whoever runs the test.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/TestEnv.h"
#include "tests/TestMount.h"

extern char** environ;

namespace testenv {

struct Program {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out;
};

// Runs `argv` (argv[0] looked up on PATH) with standard output captured.
inline Program runProgram(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> args;
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  Program p;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) p.out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  if (rc != 0) return p;
  int status = 0;
  ::waitpid(pid, &status, 0);
  p.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return p;
}

// A copy of `program` in a temporary folder of its own (mode 0755), root's
// and not writable by others, so another account can run it wherever the
// build folder lies (a clone in a private home). Our programs link our own
// libraries statically; only system libraries are loaded from elsewhere.
// The copy goes with this object.
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::string& program) : path_(dir_ / std::filesystem::path(program).filename().string()) {
    std::error_code ec;
    ::chmod(dir_.path().c_str(), 0755);
    ok_ = std::filesystem::copy_file(program, path_, ec) && ::chmod(path_.c_str(), 0755) == 0;
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

  // This test program itself.
  static std::string self() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
  }

 private:
  TempDir dir_;
  std::string path_;
  bool ok_ = false;
};

// Held while a test changes the user database (useradd, userdel) or shows
// one of its own over it (withAccounts()): the tools replace /etc/passwd,
// which takes away a file bound over it in every mount namespace.
class AccountsLock {
 public:
  AccountsLock() {
    const std::string path = (std::filesystem::temp_directory_path() / "vantoro-test-accounts.lock").string();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~AccountsLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  AccountsLock(const AccountsLock&) = delete;
  AccountsLock& operator=(const AccountsLock&) = delete;

 private:
  int fd_ = -1;
};

// A real account for the length of a test, made with useradd.
class TestUser {
 public:
  TestUser(const std::string& home, bool admin) {
    static int counter = 0;
    name_ = "vt" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
    std::vector<std::string> argv = {"useradd", "-M", "-N", "-s", "/usr/sbin/nologin", "-d", home};
    if (admin) {
      argv.push_back("-G");
      argv.push_back("sudo");
    }
    argv.push_back(name_);
    created_ = changeAccounts(argv);
    if (passwd* pw = created_ ? ::getpwnam(name_.c_str()) : nullptr) {
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
    }
  }
  ~TestUser() {
    if (created_) changeAccounts({"userdel", name_});
  }
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  bool ok() const { return created_ && uid_ != 0; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // Runs `argv` as this account, with its own groups.
  Program run(const std::vector<std::string>& argv) const {
    std::vector<std::string> all = {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                                    "--init-groups"};
    all.insert(all.end(), argv.begin(), argv.end());
    return runProgram(all);
  }

 private:
  // Runs useradd or userdel one test process at a time. Both give up after
  // 15 seconds waiting for the lock on the account files (exit status 1 or
  // 10); test programs run side by side on a loaded machine queue past that,
  // so they take turns on a lock of their own and try again the rare time
  // something else held the files.
  static bool changeAccounts(const std::vector<std::string>& argv) {
    AccountsLock lock;
    int status = -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
      status = runProgram(argv).status;
      if (status != 1 && status != 10) break;
    }
    return status == 0;
  }

  std::string name_;
  bool created_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// An account of the user database that withAccounts() shows.
struct FixtureAccount {
  std::string name;
  uid_t uid = 0;
  std::string home;
};

// Runs `body` in a forked child with a mount namespace of its own
// (withMount()) where the user database (/etc/passwd) holds the machine's
// accounts and also `accounts`, people's accounts by the bounds of uids that
// /etc/login.defs shows there (1000 to 60000); the answer of withMount(), so
// kNoMount when the namespace could not be made. The accounts exist for no
// one else, and an ordinary user may make them. Other tests change the user
// database meanwhile only after the child ended (AccountsLock).
inline int withAccounts(const std::vector<FixtureAccount>& accounts, const std::function<int()>& body) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  std::string passwd = readFile("/etc/passwd");
  if (!passwd.empty() && passwd.back() != '\n') passwd += '\n';
  for (const FixtureAccount& a : accounts)
    passwd +=
        a.name + ":x:" + std::to_string(a.uid) + ":" + std::to_string(a.uid) + "::" + a.home + ":/usr/sbin/nologin\n";
  writeFile(dir / "passwd", passwd);
  writeFile(dir / "login.defs", "UID_MIN 1000\nUID_MAX 60000\n");
  for (const char* f : {"passwd", "login.defs"}) ::chmod((dir / f).c_str(), 0644);
  AccountsLock lock;
  return withMount(
      [&] {
        struct stat st {};
        // A machine without login.defs has those bounds already.
        const bool defs = ::stat("/etc/login.defs", &st) != 0 ||
                          ::mount((dir / "login.defs").c_str(), "/etc/login.defs", nullptr, MS_BIND, nullptr) == 0;
        return defs && ::mount((dir / "passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0;
      },
      body);
}

// For a forked child (withAccounts(), asRootOverOwnFiles()) whose body
// asserts with GoogleTest: its answer, 1 when an assertion of this test
// failed (the failure is printed).
inline int childVerdict() {
  std::fflush(stdout);
  return ::testing::Test::HasFailure() ? 1 : 0;
}

// What `ask` answers in a forked child once `become` made it someone else;
// std::nullopt when `become` failed or the child did not end by itself.
inline std::optional<std::string> answerAs(const std::function<bool()>& become,
                                           const std::function<std::string()>& ask) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(fds[0]);
    if (!become()) ::_exit(1);
    const std::string answer = ask();
    for (size_t at = 0; at < answer.size();) {
      const ssize_t n = ::write(fds[1], answer.data() + at, answer.size() - at);
      if (n <= 0) ::_exit(1);
      at += size_t(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, size_t(n));
  ::close(fds[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

// For answerAs(): an ordinary account, which mode 000 shuts out of the
// test's files. Root becomes nobody (65534), with no groups; an ordinary
// account stays itself (mode 000 shuts out the owner as well).
inline bool becomeOrdinaryAccount() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// For answerAs(): an account that reads the test's files whatever their
// mode, as root reads anything. Root stays itself; an ordinary account
// becomes root of a user namespace of its own (rootOfOwnUserNamespace()),
// which the kernel may refuse.
inline bool becomeRootOverOwnFiles() { return ::geteuid() == 0 || rootOfOwnUserNamespace(); }

// The answer of asRootOverOwnFiles() when the namespace could not be made.
constexpr int kNoNamespace = 77;

// Runs `body` in a forked child once becomeRootOverOwnFiles() made it root
// over the test's files: the child's answer, kNoNamespace when that failed,
// -1 when the child did not end by itself.
inline int asRootOverOwnFiles(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) ::_exit(becomeRootOverOwnFiles() ? body() : kNoNamespace);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace testenv
