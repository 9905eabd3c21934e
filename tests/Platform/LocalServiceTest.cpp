// The local socket service: frame coding, the client's checks of the daemon,
// and replies finding their calls.
#include "Platform/Services/LocalService.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "tests/TestAccount.h"
#include "tests/TestEnv.h"

namespace fs = std::filesystem;
using namespace LocalService;

namespace {

constexpr uid_t kNobody = 65534;

TEST(LocalService, RequestFramesRoundTripAndRejectEveryTruncation) {
  Request r{7, {"run:arg:list:withReply:", "trash", "", "/a", std::string("b\0c", 3)}};
  std::string body = encodeRequest(r);
  auto back = decodeRequest(body);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, 7u);
  EXPECT_EQ(back->parts, r.parts);
  for (size_t n = 0; n < body.size(); ++n) EXPECT_FALSE(decodeRequest(body.substr(0, n))) << n;
  EXPECT_FALSE(decodeRequest(body + "x"));  // trailing garbage
  std::string huge = encodeRequest({1, {"a"}});
  huge[4] = '\xff';  // a part count far beyond the body
  EXPECT_FALSE(decodeRequest(huge));
  EXPECT_FALSE(decodeRequest(encodeRequest({1, {}})));  // a call needs a name

  auto reply = decodeReply(encodeReply({9, std::string("OK\0\n", 4)}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->id, 9u);
  EXPECT_EQ(reply->text, std::string("OK\0\n", 4));
  EXPECT_FALSE(decodeReply("abc"));
}

TEST(LocalService, FramesAboveTheLimitEndTheStream) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ASSERT_TRUE(writeFrame(sv[0], std::string(100, 'x')));
  EXPECT_FALSE(readFrame(sv[1], 99));
  ASSERT_TRUE(writeFrame(sv[0], "hello"));
  ::close(sv[0]);
  ::close(sv[1]);
}

// A raw listening socket at `path`, with no checks of ours.
int rawListen(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) return -1;
  return fd;
}

bool opens(const std::string& path) {
  std::atomic<int> invalidated{0};
  auto c = Connection::open(path, [&] { ++invalidated; });
  std::promise<std::optional<std::string>> p;
  c->send({"versionWithReply:"}, [&](std::optional<std::string> r) { p.set_value(r); });
  bool valid = c->valid();
  if (!valid) {
    EXPECT_EQ(invalidated.load(), 1);
    EXPECT_EQ(p.get_future().get(), std::nullopt);
  }
  return valid;
}

TEST(LocalService, ClientRefusesAFolderOthersCouldWrite) {
  struct Case {
    mode_t mode;
    uid_t owner;
  } cases[] = {{0777, 0}, {0775, 0}, {0755, kNobody}};
  for (const auto& c : cases) {
    testenv::TempDir dir;
    ::chmod(dir.path().c_str(), c.mode);
    ::chown(dir.path().c_str(), c.owner, 0);
    int fd = rawListen(dir / "s.sock");
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(opens(dir / "s.sock")) << std::oct << c.mode;
    ::close(fd);
  }
}

TEST(LocalService, ClientRefusesADaemonThatIsNotRoot) {
  // A process running as nobody serves a socket in its own folder; a link
  // to it sits in a folder only root may write.
  testenv::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  fs::create_directory(dir / "nobody");
  ::chown((dir / "nobody").c_str(), kNobody, kNobody);
  const std::string real = dir / "nobody/s.sock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only system calls from here: the parent has other threads.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, real.c_str(), real.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) ::_exit(1);
    char c = 'r';
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    for (;;) {
      int conn = ::accept(fd, nullptr, nullptr);
      if (conn >= 0) ::close(conn);
    }
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  fs::create_symlink(real, dir / "s.sock");
  EXPECT_FALSE(opens(dir / "s.sock"));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The client talks only to a daemon of root's in a folder of root's: an
// ordinary user's test talks as root of a user namespace of its own.
TEST(LocalService, RepliesFindTheirCallsAndAnEndedConnectionAnswersNothing) {
  const int answer = testenv::asRootOverOwnFiles([] {
    [] {
      testenv::TempDir dir;
      ::chmod(dir.path().c_str(), 0755);
      auto listener = Listener::bind(dir / "s.sock");
      ASSERT_TRUE(listener);
      std::thread server([&] {
        int fd = listener->accept();
        auto a = decodeRequest(*readFrame(fd, kMaxRequestBody));
        auto b = decodeRequest(*readFrame(fd, kMaxRequestBody));
        // Answered in the other order; a third call never gets an answer.
        writeFrame(fd, encodeReply({b->id, b->parts[0]}));
        writeFrame(fd, encodeReply({a->id, a->parts[0]}));
        readFrame(fd, kMaxRequestBody);
        ::close(fd);
      });
      std::atomic<int> invalidated{0};
      auto conn = Connection::open(dir / "s.sock", [&] { ++invalidated; });
      ASSERT_TRUE(conn->valid());
      std::promise<std::optional<std::string>> first, second, third;
      conn->send({"first"}, [&](auto r) { first.set_value(r); });
      conn->send({"second"}, [&](auto r) { second.set_value(r); });
      EXPECT_EQ(first.get_future().get(), "first");
      EXPECT_EQ(second.get_future().get(), "second");
      conn->send({"third"}, [&](auto r) { third.set_value(r); });
      EXPECT_EQ(third.get_future().get(), std::nullopt);
      server.join();
      for (int i = 0; i < 6000 && invalidated.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(invalidated.load(), 1);
      std::promise<std::optional<std::string>> late;
      conn->send({"late"}, [&](auto r) { late.set_value(r); });
      EXPECT_EQ(late.get_future().get(), std::nullopt);
    }();
    return testenv::childVerdict();
  });
  if (answer == testenv::kNoNamespace) GTEST_SKIP() << "the kernel gives this ordinary user no user namespace";
  EXPECT_EQ(answer, 0);
}

}  // namespace
