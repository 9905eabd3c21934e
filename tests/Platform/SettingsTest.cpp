#include "Platform/Services/Settings.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <plist/plist.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "BuildInfo.h"
#include "PlimsekKit/Shell.h"
#include "tests/CommaLocale.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/PlistBytes.h"

namespace {

const std::string kTool = VANTORO_TEST_TOOL;

TEST(Settings, StandardDomainIsNamedAfterTheBundle) {
  testenv::TempHome home;
  EXPECT_EQ(Settings::standard().path(),
            home / (std::string(".config/Vantoro/") + BuildInfo::bundleIdentifier + ".plist"));
  EXPECT_FALSE(Settings::standard().getBool("warnBusyCPU"));
  EXPECT_TRUE(Settings::standard().getBool("backgroundChecks", true));  // absent means the default
  ASSERT_TRUE(Settings::standard().set("warnBusyCPU", true));
  EXPECT_TRUE(Settings::standard().getBool("warnBusyCPU"));
  ASSERT_TRUE(Settings::standard().remove("warnBusyCPU"));
  EXPECT_FALSE(Settings::standard().contains("warnBusyCPU"));
}

TEST(Settings, TypesSurviveAFreshProcess) {
  testenv::TempHome home;
  Settings s("types");
  SettingsDictionary nested{{"inner", SettingsValue{int64_t{-3}}}, {"flag", SettingsValue{false}}};
  ASSERT_TRUE(s.set("on", true));
  ASSERT_TRUE(s.set("off", false));
  ASSERT_TRUE(s.set("big", std::numeric_limits<int64_t>::max()));
  ASSERT_TRUE(s.set("negative", std::numeric_limits<int64_t>::min()));
  ASSERT_TRUE(s.set("minusOne", int64_t{-1}));
  ASSERT_TRUE(s.set("real", 1761234567.125));
  ASSERT_TRUE(s.set("tiny", 1e-300));
  ASSERT_TRUE(s.set("text", "h\xC3\xA9llo"));
  ASSERT_TRUE(s.set("digits", "42"));
  ASSERT_TRUE(s.set("list", std::vector<std::string>{"a", "", "c d"}));
  ASSERT_TRUE(s.set("data", SettingsData{0, 255, 7}));
  ASSERT_TRUE(s.set("dict", nested));
  // Microseconds after 1970: one date after 2001 and one before, whose offset from 2001 is negative.
  ASSERT_TRUE(s.set("date", SettingsDate(std::chrono::microseconds(1761234567123456))));
  ASSERT_TRUE(s.set("oldDate", SettingsDate(std::chrono::microseconds(900000000250000))));

  std::string out = Shell::run(kTool, {"settings-dump", "types", "on", "off", "big", "negative", "minusOne", "real",
                                       "tiny", "text", "digits", "list", "data", "dict", "date", "oldDate", "missing"});
  EXPECT_EQ(out,
            "on=bool:true\n"
            "off=bool:false\n"
            "big=int:9223372036854775807\n"
            "negative=int:-9223372036854775808\n"
            "minusOne=int:-1\n"
            "real=double:1761234567.125\n"
            "tiny=double:1e-300\n"
            "text=string:h\xC3\xA9llo\n"
            "digits=string:42\n"
            "list=list:[a][][c d]\n"
            "data=data:00ff07\n"
            "dict=dict:{flag=bool:false;inner=int:-3;}\n"
            "date=date:1761234567123456\n"
            "oldDate=date:900000000250000\n"
            "missing=absent\n");
  EXPECT_FALSE(s.getDate("real"));  // a number is no date
  EXPECT_EQ(s.getDate("date"), SettingsDate(std::chrono::microseconds(1761234567123456)));
}

TEST(Settings, TypedReadsConvertOrFallBack) {
  testenv::TempHome home;
  Settings s("convert");
  s.set("int", int64_t{5});
  s.set("real", 2.75);
  s.set("yes", "YES");
  s.set("word", "hello");
  s.set("list", std::vector<std::string>{"x"});
  EXPECT_TRUE(s.getBool("int"));
  EXPECT_EQ(s.getInt("real"), 2);
  EXPECT_DOUBLE_EQ(s.getDouble("int"), 5.0);
  EXPECT_TRUE(s.getBool("yes"));
  EXPECT_EQ(s.getInt("word", 9), 9);
  EXPECT_EQ(s.getInt("list", 9), 9);
  EXPECT_EQ(s.getString("missing", "dflt"), "dflt");
  EXPECT_TRUE(s.getStringList("int").empty());
  EXPECT_FALSE(s.getData("int").has_value());
}

TEST(Settings, NumberTextReadsTheSameUnderACommaLocale) {
  testenv::TempHome home;
  Settings s("comma");
  s.set("text", "2.5");
  testenv::CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no comma locale could be built";
  EXPECT_DOUBLE_EQ(s.getDouble("text"), 2.5);
}

TEST(Settings, ReaderSeesAnotherProcessWrite) {
  testenv::TempHome home;
  Settings reader("shared");
  EXPECT_EQ(reader.getInt("n0", -1), -1);
  ASSERT_EQ(Shell::run(kTool, {"settings-fill", "shared", "n", "3"}, true), "0");
  EXPECT_EQ(reader.getInt("n2", -1), 2);
  ASSERT_EQ(Shell::run(kTool, {"settings-fill", "shared", "m", "1"}, true), "0");
  EXPECT_EQ(reader.getInt("m0", -1), 0);
}

TEST(Settings, ConcurrentWritersLoseNothing) {
  testenv::TempHome home;
  constexpr int kPerWriter = 300;
  // Two processes, each writing its own keys one change at a time, plus this one.
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      std::string prefix = w == 0 ? "a" : "b";
      execl(kTool.c_str(), kTool.c_str(), "settings-fill", "race", prefix.c_str(), std::to_string(kPerWriter).c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  Settings s("race");
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(s.set("c" + std::to_string(i), int64_t{i}));
  for (pid_t pid : writers) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int i = 0; i < kPerWriter; ++i) {
    EXPECT_EQ(s.getInt("a" + std::to_string(i), -1), i);
    EXPECT_EQ(s.getInt("b" + std::to_string(i), -1), i);
  }
  for (int i = 0; i < 100; ++i) EXPECT_EQ(s.getInt("c" + std::to_string(i), -1), i);
}

TEST(Settings, CorruptFileReadsEmptyAndIsSetAsideOnWrite) {
  testenv::TempHome home;
  Settings s("broken");
  struct Case {
    std::string bytes;
  } cases[] = {
      {"not a property list"},
      {std::string("bplist00\x00\x01", 10)},                                        // truncated binary
      {"<?xml version=\"1.0\"?><plist><array><string>x</string></array></plist>"},  // not a dictionary
      {""},
  };
  for (const auto& c : cases) {
    testenv::writeFile(s.path(), c.bytes);
    EXPECT_EQ(s.getInt("k", 7), 7);
  }
  std::string folder = std::filesystem::path(s.path()).parent_path();
  // Each corrupt file is kept once, never replacing an earlier copy.
  testenv::writeFile(s.path(), "first garbage");
  ASSERT_TRUE(s.set("k", int64_t{1}));
  testenv::writeFile(s.path(), "second garbage");
  ASSERT_TRUE(s.set("k", int64_t{2}));
  EXPECT_EQ(s.getInt("k"), 2);
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().filename().string().find(".corrupt-") != std::string::npos)
      kept.push_back(testenv::readFile(e.path()));
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first garbage", "second garbage"}));
}

// Something other than a file in the domain file's place (a FIFO would hold
// the app at its start) reads as empty at once and is put aside by the next change.
TEST(Settings, AFifoInTheFilesPlaceIsNeverWaitedOn) {
  testenv::TempHome home;
  Settings s("fifo");
  std::filesystem::create_directories(std::filesystem::path(s.path()).parent_path());
  ASSERT_EQ(::mkfifo(s.path().c_str(), 0600), 0);
  EXPECT_EQ(s.getInt("k", 7), 7);
  ASSERT_TRUE(s.set("k", int64_t{1}));
  EXPECT_EQ(s.getInt("k"), 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(s.path()));
}

// libplist nests recursively and parses a shared object once per reference:
// such a file reads as empty in little time and memory, and the next change
// sets it aside instead of parsing it.
TEST(Settings, HostileFilesReadEmptyWithoutCrashingOrHugeMemory) {
  using namespace plistbytes;
  testenv::TempHome home;
  Settings s("hostile");
  // A chain of 100,000 dictionaries, each the value of the one before.
  std::vector<std::string> chain = {container(0xD0, {1, 2})};
  chain.push_back("\x51k");
  for (uint32_t i = 2; i < 100'000; ++i) chain.push_back(container(0xD0, {1, i + 1}));
  chain.push_back(container(0xD0, {}));
  // Ten levels of dictionaries whose two values are both the level below.
  std::vector<std::string> shared = {container(0xD0, {1, 2, 3, 3})};
  shared.push_back(
      "\x51"
      "a");
  shared.push_back(
      "\x51"
      "b");
  for (uint32_t i = 3; i < 40; ++i) shared.push_back(container(0xD0, {1, 2, i + 1, i + 1}));
  shared.push_back("\x10\x01");
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>";
  for (int i = 0; i < 100'000; ++i) xml += "<array>";
  for (int i = 0; i < 100'000; ++i) xml += "</array>";
  xml += "</dict></plist>";
  const std::string nul = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>a";
  const std::pair<const char*, std::string> cases[] = {
      {"binary nested deep", bplist(chain)},
      {"binary sharing one dictionary at each level", bplist(shared)},
      {"XML nested deep", xml},
      // libplist asserts on text holding a NUL.
      {"XML text holding a NUL", nul + std::string(1, '\0') + "b</string></dict></plist>"},
      {"XML text referring to a NUL", nul + "&#x0;b</string></dict></plist>"},
  };
  auto peakKiB = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
  };
  for (const auto& [what, bytes] : cases) {
    testenv::writeFile(s.path(), bytes);
    const long before = peakKiB();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.getInt("k", 7), 7) << what;
    ASSERT_TRUE(s.set("fresh", int64_t{1})) << what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << what;
    EXPECT_LT(peakKiB() - before, 256 * 1024) << what;
    EXPECT_EQ(s.getInt("fresh"), 1) << what;
  }
}

TEST(Settings, AChangeKeepsValuesOfTypesItDoesNotRead) {
  testenv::TempHome home;
  Settings s("kept");
  testenv::writeFile(s.path(),
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                     "<key>when</key><date>2024-05-01T10:00:00Z</date>"
                     "<key>sizes</key><array><integer>1</integer><integer>2</integer></array>"
                     "<key>group</key><dict><key>at</key><date>2024-01-01T00:00:00Z</date>"
                     "<key>n</key><integer>3</integer></dict></dict></plist>");
  ASSERT_TRUE(s.set("other", int64_t{1}));
  plist_t root = nullptr;
  const std::string bytes = testenv::readFile(s.path());
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  ASSERT_TRUE(root);
  auto type = [](plist_t node) { return node ? plist_get_node_type(node) : PLIST_NONE; };
  EXPECT_EQ(type(plist_dict_get_item(root, "when")), PLIST_DATE);
  plist_t sizes = plist_dict_get_item(root, "sizes");
  ASSERT_EQ(type(sizes), PLIST_ARRAY);
  EXPECT_EQ(plist_array_get_size(sizes), 2u);
  EXPECT_EQ(type(plist_array_get_item(sizes, 1)), PLIST_UINT);
  EXPECT_EQ(type(plist_dict_get_item(plist_dict_get_item(root, "group"), "at")), PLIST_DATE);
  plist_free(root);
  EXPECT_EQ(s.getDictionary("group").count("n"), 1u);
  EXPECT_EQ(s.getInt("other"), 1);
}

TEST(Settings, AFileThatCannotBeSetAsideIsNeverOverwritten) {
  testenv::TempHome home;
  Settings s("stuck");
  testenv::writeFile(s.path(), "not a property list");
  const std::string folder = std::filesystem::path(s.path()).parent_path();
  // Every name it could be set aside under is taken by a folder that is not empty.
  const std::string base = s.path() + ".corrupt-";
  for (long t = ::time(nullptr); t < ::time(nullptr) + 3; ++t)
    for (int i = 0; i < 1000; ++i)
      std::filesystem::create_directories(
          (i == 0 ? base + std::to_string(t) : base + std::to_string(t) + "-" + std::to_string(i)) + "/x");
  EXPECT_FALSE(s.set("k", int64_t{1}));
  EXPECT_EQ(testenv::readFile(s.path()), "not a property list");
}

TEST(Settings, ReadsXMLPropertyLists) {
  testenv::TempHome home;
  Settings s("xml");
  testenv::writeFile(s.path(),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                     "<key>warnLowDisk</key><true/><key>count</key><integer>12</integer>"
                     "<key>name</key><string>x</string></dict></plist>");
  EXPECT_TRUE(s.getBool("warnLowDisk"));
  EXPECT_EQ(s.getInt("count"), 12);
  ASSERT_TRUE(s.set("more", 1.5));
  EXPECT_EQ(s.getString("name"), "x");  // other keys kept through the rewrite
}

// While no descriptor is free the domain file cannot be opened: that is no
// corrupt file. A change then fails and leaves the file in place, and a read
// answers from what it had and tries the file again next time.
TEST(Settings, FileThatCannotBeOpenedIsNeitherSetAsideNorRemembered) {
  testenv::TempHome home;
  Settings s("limits");
  Settings other("limits");
  ASSERT_TRUE(s.set("kept", int64_t{7}));
  EXPECT_EQ(s.getInt("kept"), 7);
  ASSERT_TRUE(other.set("later", int64_t{8}));

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  auto leaveFree = [&](int slots) {
    setrlimit(RLIMIT_NOFILE, &saved);
    int lowest = dup(0);  // every descriptor below it is taken
    close(lowest);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest + slots);
    return setrlimit(RLIMIT_NOFILE, &tight) == 0;
  };
  ASSERT_TRUE(leaveFree(0));
  int64_t readWhileShort = s.getInt("kept", -1);
  ASSERT_TRUE(leaveFree(1));  // the lock file takes the one free slot
  bool changed = s.set("new", true);
  setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_EQ(readWhileShort, 7);
  EXPECT_FALSE(changed);
  EXPECT_EQ(s.getInt("kept", -1), 7);
  EXPECT_EQ(s.getInt("later", -1), 8);
  EXPECT_FALSE(s.contains("new"));
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(s.path()).parent_path()))
    EXPECT_EQ(e.path().filename().string().find(".corrupt-"), std::string::npos) << e.path();
}

}  // namespace
