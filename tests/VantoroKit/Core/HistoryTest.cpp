#include "VantoroKit/Core/History.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Services/Background.h"
#include "tests/TestEnv.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testenv::readFile;
using testenv::writeFile;

extern char** environ;

namespace {

const History::Date t0 = History::fromReferenceSeconds(700'000'000);

History::Move mv(const std::string& original, int64_t size = 1) { return {original, std::nullopt, size}; }

std::vector<std::string> originals(const std::vector<HistoryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.original);
  return out;
}

std::vector<std::string> setAsideCopies(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& f : fs::directory_iterator(folder))
    if (f.path().filename().string().rfind("history.json.corrupt-", 0) == 0) out.push_back(f.path().string());
  return out;
}

}  // namespace

TEST(History, SessionsJoinOneSourceWithinSixtySeconds) {
  struct Case {
    std::optional<std::string> first, second;
    std::chrono::seconds gap;
    size_t sessions;
  } cases[] = {
      {"Leftovers", "Leftovers", 59s, 1},     {"Leftovers", "Leftovers", 60s, 2},
      {"Leftovers", "Old Installers", 1s, 2}, {std::nullopt, std::nullopt, 10s, 1},
      {std::nullopt, "Leftovers", 1s, 2},     {"Auto Clean", "Auto Clean", -30s, 1},  // a clock set back still joins
  };
  for (const auto& c : cases) {
    History h(std::nullopt);
    {
      History::SourceBinding bind(c.first);
      h.record({mv("/a")}, t0);
    }
    {
      History::SourceBinding bind(c.second);
      h.record({mv("/b"), mv("/c")}, t0 + c.gap);
    }
    auto s = h.sessions();
    EXPECT_EQ(s.size(), c.sessions) << c.gap.count();
    EXPECT_EQ(s.back().source, c.first);
  }
}

TEST(History, SourceBindingIsPerThreadAndNests) {
  EXPECT_EQ(History::source(), std::nullopt);
  {
    History::SourceBinding outer("Leftovers");
    {
      History::SourceBinding inner("Auto Clean");
      EXPECT_EQ(History::source(), "Auto Clean");
      std::thread([] { EXPECT_EQ(History::source(), std::nullopt); }).join();
    }
    EXPECT_EQ(History::source(), "Leftovers");
  }
  EXPECT_EQ(History::source(), std::nullopt);
}

TEST(History, SessionsComeNewestFirstWithLargestItemsFirst) {
  History h(std::nullopt);
  EXPECT_TRUE(h.sessions().empty());
  h.record({mv("/a1", 5)}, t0);
  h.record({mv("/a2", 10), mv("/a3", 5)}, t0 + 30s);
  h.record({mv("/b1", 1)}, t0 + 200s);
  auto s = h.sessions();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(originals(s[0].items), std::vector<std::string>{"/b1"});
  EXPECT_EQ(originals(s[1].items), (std::vector<std::string>{"/a2", "/a1", "/a3"}));
  EXPECT_EQ(s[1].date, t0 + 30s);  // the latest entry's date
  EXPECT_EQ(s[1].id, h.entries()[0].session);
}

TEST(History, PruningKeepsNinetyDaysAndTheNewestTwentyThousand) {
  History h(std::nullopt);
  h.record({mv("/exactly90days")}, t0);
  h.record({mv("/secondLess")}, t0 + 1s);
  h.record({mv("/now")}, t0 + 7'776'000s);
  EXPECT_EQ(originals(h.entries()), (std::vector<std::string>{"/secondLess", "/now"}));

  std::vector<HistoryEntry> future(1);
  future[0].date = t0 + 1000s;
  EXPECT_EQ(History::pruned(future, t0).size(), 1u);

  History full(std::nullopt);
  std::vector<History::Move> many;
  for (int i = 0; i < 20'000; ++i) many.push_back(mv("/" + std::to_string(i)));
  full.record(many, t0);
  full.record({mv("/20000")}, t0 + 1s);
  auto e = full.entries();
  ASSERT_EQ(e.size(), 20'000u);
  EXPECT_EQ(e.front().original, "/1");
  EXPECT_EQ(e.back().original, "/20000");
}

TEST(History, RecordKeepsTrashedPathAndReadsFileID) {
  testenv::TempDir dir;
  writeFile(dir / "inTrash", "x");
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "inTrash").c_str(), &st), 0);

  History h(std::nullopt);
  History::SourceBinding bind("Leftovers");
  h.record({{"/a", dir / "inTrash", 10}, {"/b", dir / "vanished", 20}, {"/c", std::nullopt, 30}}, t0);
  auto e = h.entries();
  ASSERT_EQ(e.size(), 3u);
  ASSERT_TRUE(e[0].fileID);
  EXPECT_EQ(e[0].fileID->device, static_cast<int64_t>(st.st_dev));
  EXPECT_EQ(e[0].fileID->inode, st.st_ino);
  EXPECT_EQ(e[0].fileID, History::fileID(dir / "inTrash"));
  EXPECT_EQ(e[1].trashed, dir / "vanished");  // kept though it cannot be examined
  EXPECT_EQ(e[1].fileID, std::nullopt);
  EXPECT_EQ(e[2].trashed, std::nullopt);
  EXPECT_EQ(e[2].fileID, std::nullopt);
  for (const auto& x : e) {
    EXPECT_EQ(x.source, "Leftovers");
    EXPECT_EQ(x.root, std::nullopt);
    EXPECT_EQ(x.date, t0);
    EXPECT_EQ(x.session, e[0].session);
  }
  EXPECT_EQ(e[0].size, 10);
}

TEST(History, RecordRootReadsTheHelpersOkLines) {
  testenv::TempDir dir;
  writeFile(dir / "x", "");
  std::string trashed = dir / "x";
  struct Case {
    std::string reply;
    std::vector<std::pair<std::string, std::optional<std::string>>> expected;  // original, trashed
  } cases[] = {
      {"OK\t/a/x\t" + trashed + "\nFAIL\t/b\n\n", {{"/a/x", trashed}}},
      {"OK\n", {}},
      {"OK\t/c\t\n", {{"/c", std::nullopt}}},
      {"OK\t/d\t" + dir / "missing", {{"/d", std::nullopt}}},
      {"OK\t/e\t" + trashed + "\textra\nok\t/f\n", {{"/e", trashed}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    History h(std::nullopt);
    int told = 0;
    h.observe([&] { ++told; });
    h.recordRoot(c.reply, t0);
    auto e = h.entries();
    ASSERT_EQ(e.size(), c.expected.size()) << c.reply;
    EXPECT_EQ(told, c.expected.empty() ? 0 : 1);
    for (size_t i = 0; i < e.size(); ++i) {
      EXPECT_EQ(e[i].original, c.expected[i].first);
      EXPECT_EQ(e[i].trashed, c.expected[i].second);
      EXPECT_EQ(e[i].fileID.has_value(), c.expected[i].second.has_value());
      EXPECT_EQ(e[i].size, 0);
      EXPECT_EQ(e[i].root, true);
    }
  }
}

TEST(History, FreedLeavesOutRestoredAndOlderEntries) {
  History h(std::nullopt);
  h.record({mv("/a", 100)}, t0);
  h.record({mv("/b", 20)}, t0 + 10s);
  h.record({mv("/c", 3)}, t0 + 20s);
  h.markRestored(h.entries()[1].id, "/b");
  EXPECT_EQ(h.freed(t0), 103);
  EXPECT_EQ(h.freed(t0 + 5s), 3);
  EXPECT_EQ(h.freed(t0 + 20s), 3);
  EXPECT_EQ(h.freed(t0 + 21s), 0);
}

TEST(History, MarkRestoredOfUnknownIdWritesAndTellsNothing) {
  testenv::TempDir dir;
  History h(dir.path());
  int told = 0;
  h.observe([&] { ++told; });
  h.markRestored(Uuid::random(), "/x");
  h.flush();
  EXPECT_EQ(told, 0);
  EXPECT_FALSE(fs::exists(dir / "history.json"));

  h.record({mv("/x")}, std::chrono::system_clock::now());
  h.markRestored(h.entries()[0].id, "/x (restored)");
  h.flush();
  EXPECT_EQ(told, 2);
  auto onDisk = History::decode(readFile(dir / "history.json"));
  ASSERT_TRUE(onDisk);
  ASSERT_EQ(onDisk->size(), 1u);
  EXPECT_EQ((*onDisk)[0].restoredTo, "/x (restored)");
}

// Each test case has a home of its own: the process's store reads the
// history of the home it is asked in, never the one before.
TEST(History, SharedStoreFollowsTheHome) {
  {
    testenv::TempHome first;
    History::shared().record({mv("/first")}, std::chrono::system_clock::now());
    ASSERT_TRUE(History::shared().flush());
    EXPECT_EQ(originals(History::shared().entries()), std::vector<std::string>{"/first"});
    EXPECT_TRUE(fs::exists(first / ".local/share/Vantoro/history/history.json"));
  }
  testenv::TempHome second;
  EXPECT_TRUE(History::shared().entries().empty());
  History::shared().record({mv("/second")}, std::chrono::system_clock::now());
  ASSERT_TRUE(History::shared().flush());
  EXPECT_EQ(originals(*History::decode(readFile(second / ".local/share/Vantoro/history/history.json"))),
            std::vector<std::string>{"/second"});
}

// A write still pending when a test's home goes must not make the home
// again: the pending write counts as background work, which the temporary
// folder waits for before it is removed.
TEST(History, PendingWriteIsBackgroundWorkAndOutlivesNoHome) {
  {
    testenv::TempHome home;
    History::shared().record({mv("/waited")}, std::chrono::system_clock::now());
    Background::waitIdle();
    auto onDisk = History::decode(readFile(home / ".local/share/Vantoro/history/history.json"));
    EXPECT_EQ(originals(onDisk.value_or(std::vector<HistoryEntry>{})), std::vector<std::string>{"/waited"});
  }
  // The write races the removal; rounds make a lost race likely to show.
  for (int round = 0; round < 20; ++round) {
    std::string path;
    {
      testenv::TempHome home;
      path = home.path();
      History::shared().record({mv("/round")}, std::chrono::system_clock::now());
    }
    History::shared().flush();
    EXPECT_FALSE(fs::exists(path)) << "round " << round;
  }
}

TEST(HistoryFile, GoldenFormat) {
  auto id = [](const char* s) { return *Uuid::parse(s); };
  std::vector<HistoryEntry> entries(2);
  entries[0].id = id("0F8FAD5B-D9CB-469F-A165-70867728950E");
  entries[0].original = "/home/ann/a \"quoted\".txt";
  entries[0].trashed = "/home/ann/.local/share/Trash/files/a \"quoted\".txt";
  entries[0].size = 1024;
  entries[0].date = History::fromReferenceSeconds(700000000.5);
  entries[0].session = id("7c9e6679-7425-40de-944b-e07fc1f90ae7");
  entries[0].source = "Leftovers";
  entries[0].fileID = FileID{-2, 18446744073709551615ull, std::nullopt};
  entries[1].id = id("16FD2706-8BAF-433B-82EB-8C7FADA847DA");
  entries[1].original = "/b";
  entries[1].date = History::fromReferenceSeconds(700000001);
  entries[1].session = entries[0].session;
  entries[1].restoredTo = "/b (restored)";
  entries[1].root = true;
  const std::string golden =
      R"J([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","original":"/home/ann/a \"quoted\".txt",)J"
      R"J("trashed":"/home/ann/.local/share/Trash/files/a \"quoted\".txt","size":1024,"date":700000000.5,)J"
      R"J("session":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","source":"Leftovers",)J"
      R"J("fileID":{"device":-2,"inode":18446744073709551615}},)J"
      R"J({"id":"16FD2706-8BAF-433B-82EB-8C7FADA847DA","original":"/b","size":0,"date":700000001.0,)J"
      R"J("session":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","restoredTo":"/b (restored)","root":true}])J";
  EXPECT_EQ(History::encode(entries), golden);
  EXPECT_EQ(History::decode(golden), entries);
  EXPECT_EQ(History::encode({}), "[]");
  // Where the file system keeps creation times they go with the identity.
  entries[0].fileID->birth = 1'700'000'000'123'456'789;
  EXPECT_NE(History::encode(entries).find(
                R"("fileID":{"device":-2,"inode":18446744073709551615,"birth":1700000000123456789})"),
            std::string::npos);
  EXPECT_EQ(History::decode(History::encode(entries)), entries);
}

TEST(HistoryFile, NamesThatAreNotUtf8KeepTheirBytes) {
  std::vector<HistoryEntry> entries(1);
  entries[0].original = "/tmp/\xff\xfe.bin";
  entries[0].trashed = "/tmp/t/\xff\xfe.bin";
  entries[0].date = t0;
  std::string text = History::encode(entries);
  EXPECT_NE(text.find(R"("original":"/tmp/)"
                      "\xEF\xBF\xBD\xEF\xBF\xBD"
                      R"(.bin","originalRaw":"/tmp/%FF%FE.bin")"),
            std::string::npos)
      << text;
  auto back = History::decode(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, entries);
}

TEST(HistoryFile, DecodeNeedsEveryRequiredKeyWithItsType) {
  const std::string ok = R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E","original":"/a","size":1,"date":2,)"
                         R"("session":"16FD2706-8BAF-433B-82EB-8C7FADA847DA")";
  struct Case {
    std::string text;
    bool readable;
  } cases[] = {
      {"[{" + ok + "}]", true},
      {"[{" + ok + R"(,"unknown":[1],"trashed":null,"root":false})" + "]", true},
      {R"([{"session":"16fd2706-8baf-433b-82eb-8c7fada847da","date":1.5,"size":0,"original":"/a","id":"0f8fad5b-d9cb-469f-a165-70867728950e"}])",
       true},
      {"{}", false},
      {"[1]", false},
      {"[{", false},
      {R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","original":"/a","size":1,"date":2}])", false},
      {"[{" + ok + R"(,"size":"12"})" + "]", false},
      {"[{" + ok + R"(,"size":1.5})" + "]", false},
      {"[{" + ok + R"(,"date":"yesterday"})" + "]", false},
      {"[{" + ok + R"(,"id":"not-a-uuid"})" + "]", false},
      {"[{" + ok + R"(,"trashed":5})" + "]", false},
      {"[{" + ok + R"(,"fileID":{"device":1}})" + "]", false},
      {"[{" + ok + R"(,"fileID":{"device":1,"inode":-1}})" + "]", false},
      {"[{" + ok + R"(,"root":"yes"})" + "]", false},
      {"[{" + ok + "},{}]", false},
      // Dates a Date cannot hold: converting them would be undefined.
      {"[{" + ok + R"(,"date":8e9})" + "]", true},
      {"[{" + ok + R"(,"date":9.3e9})" + "]", false},
      {"[{" + ok + R"(,"date":-1e11})" + "]", false},
      {"[{" + ok + R"(,"date":1e300})" + "]", false},
      // No path holds a NUL.
      {"[{" + ok + R"(,"original":"/a\u0000b"})" + "]", false},
      {"[{" + ok + R"(,"originalRaw":"/a%00b"})" + "]", false},
      {"[{" + ok + R"(,"trashed":"/t\u0000"})" + "]", false},
      {"[{" + ok + R"(,"restoredTo":"/r\u0000"})" + "]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(History::decode(c.text).has_value(), c.readable) << c.text;
}

TEST(HistoryFile, AWriteThatFailsIsReported) {
  testenv::TempDir dir;
  testenv::writeFile(dir / "blocked", "a file where the history folder should be");
  History h(dir / "blocked/history");
  h.record({{"/a", std::nullopt, 1}}, std::chrono::system_clock::now());
  EXPECT_FALSE(h.flush());
  std::filesystem::remove(dir / "blocked");
  h.record({{"/b", std::nullopt, 1}}, std::chrono::system_clock::now());
  EXPECT_TRUE(h.flush());
  EXPECT_EQ(History::decode(testenv::readFile(dir / "blocked/history/history.json"))->size(), 2u);
  EXPECT_TRUE(History(std::nullopt).flush());
}

// What was cleaned names files of private folders: the file is the owner's
// alone, and one written earlier with wider bits is tightened by the next write.
TEST(HistoryFile, TheFileIsTheOwnersAlone) {
  testenv::TempDir dir;
  writeFile(dir / "history.json", "[]");
  fs::permissions(dir / "history.json", fs::perms(0644));
  History h(dir.path());
  h.record({mv("/a")}, std::chrono::system_clock::now());
  ASSERT_TRUE(h.flush());
  EXPECT_EQ(fs::status(dir / "history.json").permissions(), fs::perms(0600));
  EXPECT_EQ(originals(*History::decode(readFile(dir / "history.json"))), std::vector<std::string>{"/a"});
}

TEST(HistoryFile, FileThatIsNotJsonIsSetAsideAndTheStoreStartsEmpty) {
  testenv::TempDir dir;
  const std::string bad = R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","original":"/a","size":1,"date":2})";
  writeFile(dir / "history.json", bad);  // cut short
  auto before = ::time(nullptr);
  History h(dir.path());
  auto after = ::time(nullptr);
  EXPECT_TRUE(h.entries().empty());
  EXPECT_FALSE(fs::exists(dir / "history.json"));
  auto copies = setAsideCopies(dir.path());
  ASSERT_EQ(copies.size(), 1u);
  long stamp = std::stol(copies[0].substr(copies[0].rfind('-') + 1));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(readFile(copies[0]), bad);

  h.record({mv("/new")}, std::chrono::system_clock::now());
  h.flush();
  auto onDisk = History::decode(readFile(dir / "history.json"));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(originals(*onDisk), std::vector<std::string>{"/new"});
}

// An entry that cannot be read (a date out of range, a missing key) hides
// none of the others, and a later write keeps it as it was for a version
// that can read it.
TEST(HistoryFile, UnreadableEntryIsSkippedAndKept) {
  testenv::TempDir dir;
  const double now = History::referenceSeconds(std::chrono::system_clock::now());
  auto entry = [&](const char* id, const char* original, const std::string& date) {
    return std::string(R"({"id":")") + id + R"(","original":")" + original + R"(","size":1,"date":)" + date +
           R"(,"session":"16FD2706-8BAF-433B-82EB-8C7FADA847DA"})";
  };
  const std::string outOfRange = entry("2F8FAD5B-D9CB-469F-A165-70867728950E", "/bad", "1e300");
  const std::string noSession = R"({"id":"3F8FAD5B-D9CB-469F-A165-70867728950E","original":"/c","size":1,"date":5})";
  writeFile(dir / "history.json", "[" + entry("0F8FAD5B-D9CB-469F-A165-70867728950E", "/a", std::to_string(now)) + "," +
                                      outOfRange + "," + noSession + "," +
                                      entry("1F8FAD5B-D9CB-469F-A165-70867728950E", "/b", std::to_string(now)) + "]");
  History h(dir.path());
  EXPECT_EQ(originals(h.entries()), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(setAsideCopies(dir.path()).empty());

  h.record({mv("/new")}, std::chrono::system_clock::now());
  ASSERT_TRUE(h.flush());
  auto onDisk = History::decodeFile(readFile(dir / "history.json"));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(originals(onDisk->entries), (std::vector<std::string>{"/a", "/b", "/new"}));
  ASSERT_EQ(onDisk->unread.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(onDisk->unread[0]), nlohmann::json::parse(outOfRange));
  EXPECT_EQ(nlohmann::json::parse(onDisk->unread[1]), nlohmann::json::parse(noSession));
  EXPECT_TRUE(setAsideCopies(dir.path()).empty());
}

TEST(HistoryFile, EarlierSetAsideCopyIsNeverReplaced) {
  testenv::TempDir dir;
  writeFile(dir / "history.json", "garbage");
  // Copies set aside earlier hold every plain name this test could pick.
  auto now = ::time(nullptr);
  std::vector<std::string> earlier;
  for (auto t = now - 2; t <= now + 30; ++t) {
    earlier.push_back(dir / ("history.json.corrupt-" + std::to_string(t)));
    writeFile(earlier.back(), "earlier " + std::to_string(t));
  }
  History h(dir.path());
  h.record({mv("/second")}, std::chrono::system_clock::now());
  h.flush();
  for (const auto& e : earlier) EXPECT_EQ(readFile(e), "earlier " + e.substr(e.rfind('-') + 1));
  // The bad file went aside under the next free name of its second.
  auto onDisk = History::decode(readFile(dir / "history.json"));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(originals(*onDisk), (std::vector<std::string>{"/second"}));
  auto copies = setAsideCopies(dir.path());
  ASSERT_EQ(copies.size(), earlier.size() + 1);
  bool found = false;
  for (const auto& c : copies)
    found = found || (c.size() > 2 && c.substr(c.size() - 2) == "-1" && readFile(c) == "garbage");
  EXPECT_TRUE(found);
}

// Two bad files in the same second both stay, under names of their own.
TEST(HistoryFile, TwoFilesSetAsideInOneSecondKeepBoth) {
  testenv::TempDir dir;
  for (const char* text : {"first garbage", "second garbage"}) {
    writeFile(dir / "history.json", text);
    History h(dir.path());
    EXPECT_TRUE(h.entries().empty());
  }
  std::set<std::string> kept;
  for (const auto& c : setAsideCopies(dir.path())) kept.insert(readFile(c));
  EXPECT_EQ(kept, (std::set<std::string>{"first garbage", "second garbage"}));
}

TEST(HistoryFile, StoresOverOneFileKeepEachOthersEntries) {
  testenv::TempDir dir;
  auto now = std::chrono::system_clock::now();
  History a(dir.path());
  History b(dir.path());  // loaded before a wrote anything
  a.record({mv("/a1")}, now);
  a.flush();
  b.record({mv("/b1")}, now + 1s);
  b.flush();
  EXPECT_EQ(originals(b.entries()), (std::vector<std::string>{"/a1", "/b1"}));

  // A restore marked by one store survives the other's next write.
  b.markRestored(b.entries()[1].id, "/b1");
  b.flush();
  a.record({mv("/a2")}, now + 2s);
  a.flush();
  auto onDisk = History::decode(readFile(dir / "history.json"));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(originals(*onDisk), (std::vector<std::string>{"/a1", "/b1", "/a2"}));
  EXPECT_EQ((*onDisk)[1].restoredTo, "/b1");

  History reloaded(dir.path());
  EXPECT_EQ(reloaded.entries(), *onDisk);
}

// Two real processes record 5,000 entries each at the same time.
TEST(HistoryFile, TwoProcessesLoseNoEntry) {
  testenv::TempDir dir;
  std::string go = dir / "go";
  std::vector<pid_t> pids;
  for (std::string tag : {"app", "agent"}) {
    std::string exe = HISTORY_RECORDER;
    std::vector<std::string> args = {exe, dir.path(), "5000", tag, go};
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    pids.push_back(pid);
  }
  writeFile(go, "");
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto onDisk = History::decode(readFile(dir / "history.json"));
  ASSERT_TRUE(onDisk);
  std::set<Uuid> ids;
  std::map<std::string, int> perTag;
  for (const auto& e : *onDisk) {
    ids.insert(e.id);
    perTag[e.original.substr(1, e.original.find('/', 1) - 1)]++;
  }
  EXPECT_EQ(onDisk->size(), 10'000u);
  EXPECT_EQ(ids.size(), 10'000u);
  EXPECT_EQ(perTag["app"], 5000);
  EXPECT_EQ(perTag["agent"], 5000);
}
