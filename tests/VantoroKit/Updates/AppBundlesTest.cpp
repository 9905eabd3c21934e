#include "VantoroKit/Updates/AppBundles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "tests/TestEnv.h"
#include "tests/VantoroKit/Updates/AppsTree.h"

namespace {

using appstree::Format;
using appstree::Keys;

Keys app(const std::string& id, const std::string& name = "") {
  Keys k{{"CFBundleIdentifier", id}};
  if (!name.empty()) k.push_back({"CFBundleName", name});
  return k;
}

std::vector<std::string> names(const std::vector<AppBundle>& apps) {
  std::vector<std::string> out;
  for (const auto& a : apps) out.push_back(a.name);
  return out;
}

TEST(AppBundles, FindsBundlesUpToTwoFoldersDown) {
  testenv::TempDir a, b;
  appstree::bundle(a / "Top.app", app("org.example.top"));
  appstree::bundle(a / "Utilities/Foo.app", app("org.example.foo"));
  appstree::bundle(a / "A/B/Bar.app", app("org.example.bar"));
  appstree::bundle(a / "A/B/C/Baz.app", app("org.example.baz"));           // three down: not looked at
  appstree::bundle(a / "Plugin.bundle/Inner.app", app("org.example.in"));  // a package: not entered
  appstree::bundle(a / "Kit.framework/Inner.app", app("org.example.fw"));
  appstree::bundle(a / ".Hidden.app", app("org.example.hidden"));  // hidden entries count
  // Not taken by the extension, but a package all the same: neither listed nor entered.
  appstree::bundle(a / "Upper.APP", app("org.example.upper"));
  appstree::bundle(a / "Upper.APP/Inside.app", app("org.example.inside"));
  std::filesystem::create_directories(a / "Empty.app");  // no Info.plist: dropped
  appstree::bundle(a / "Safari.app", app("com.apple.Safari"));
  appstree::bundle(a / "Tool.app", app("com.applesoft.tool"));
  std::filesystem::create_symlink(a / "A", a / "Link");     // a link to a folder is not entered
  appstree::bundle(b / "Top.app", app("org.example.top"));  // the same app in both roots
  auto apps = AppBundles::all(false, {a.path(), b.path(), a / "missing"});
  ASSERT_EQ(names(apps), (std::vector<std::string>{".Hidden", "Bar", "Foo", "Tool", "Top", "Top"}));
  EXPECT_EQ(apps[4].url, a / "Top.app");
  EXPECT_EQ(apps[5].url, b / "Top.app");
  EXPECT_EQ(apps[4].id(), a / "Top.app");
  // With Apple's own apps.
  EXPECT_EQ(AppBundles::all(true, {a.path()}).size(), 6u);
}

TEST(AppBundles, ReadsEachField) {
  testenv::TempDir dir;
  struct Case {
    std::string name;
    Keys keys;
    Format format;
    bool receipt;
    AppBundle want;
  } cases[] = {
      {"Full.app",
       {{"CFBundleIdentifier", "org.example.full"},
        {"CFBundleDisplayName", "Full Name"},
        {"CFBundleName", "Short"},
        {"CFBundleShortVersionString", "2.1"},
        {"CFBundleVersion", "2100"},
        {"SUFeedURL", " \thttps://example.com/appcast.xml\t "},
        {"SUPublicEDKey", " key= "}},
       Format::binary,
       true,
       {"", "Full Name", "org.example.full", "2.1", "2100", "https://example.com/appcast.xml", " key= ", true}},
      {"Empty Display.app",
       {{"CFBundleIdentifier", "org.example.e"}, {"CFBundleDisplayName", ""}, {"CFBundleName", "Short"}},
       Format::xml,
       false,
       {"", "", "org.example.e", "", "", std::nullopt, std::nullopt, false}},
      {"Wrong Types.app",
       {{"CFBundleIdentifier", "org.example.w"},
        {"CFBundleDisplayName", int64_t{1}},
        {"CFBundleName", true},
        {"CFBundleShortVersionString", int64_t{2}},
        {"CFBundleVersion", std::vector<std::string>{"3"}},
        {"SUFeedURL", std::vector<std::string>{"https://x"}},
        {"SUPublicEDKey", false}},
       Format::binary,
       false,
       {"", "Wrong Types", "org.example.w", "", "", std::nullopt, std::nullopt, false}},
      {"Http Feed.app",
       {{"CFBundleIdentifier", "org.example.h"}, {"SUFeedURL", "http://example.com/a.xml"}},
       Format::xml,
       false,
       {"", "Http Feed", "org.example.h", "", "", std::nullopt, std::nullopt, false}},
      {"Upper Scheme.app",
       {{"CFBundleIdentifier", "org.example.u"}, {"SUFeedURL", "HTTPS://example.com/a.xml"}},
       Format::xml,
       false,
       {"", "Upper Scheme", "org.example.u", "", "", std::nullopt, std::nullopt, false}},
      {"Newline Feed.app",
       {{"CFBundleIdentifier", "org.example.n"}, {"SUFeedURL", "https://example.com/a.xml\n"}},
       Format::xml,
       false,
       {"", "Newline Feed", "org.example.n", "", "", std::nullopt, std::nullopt, false}},
      {"Two.Dots.app",
       {{"CFBundleIdentifier", "org.example.d"}},
       Format::xml,
       false,
       {"", "Two.Dots", "org.example.d", "", "", std::nullopt, std::nullopt, false}},
  };
  for (Case& c : cases) {
    const std::string path = dir / c.name;
    appstree::bundle(path, c.keys, c.format, c.receipt);
    c.want.url = path;
    auto got = AppBundles::read(path, true);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(AppBundles, ReadsNothingWithoutATextIdentifier) {
  testenv::TempDir dir;
  appstree::bundle(dir / "NoId.app", {{"CFBundleName", "x"}});
  appstree::bundle(dir / "NumberId.app", {{"CFBundleIdentifier", int64_t{5}}});
  appstree::bundle(dir / "Apple.app", app("com.apple.mail"));
  testenv::writeFile(dir / "Array.app/Contents/Info.plist", "<plist><array/></plist>");
  std::filesystem::create_directories(dir / "Fifo.app/Contents");
  ASSERT_EQ(mkfifo((dir / "Fifo.app/Contents/Info.plist").c_str(), 0600), 0);
  for (const char* name : {"NoId.app", "NumberId.app", "Apple.app", "Array.app", "Fifo.app", "Missing.app"}) {
    EXPECT_FALSE(AppBundles::read(dir / name, false)) << name;
  }
  EXPECT_TRUE(AppBundles::read(dir / "Apple.app", true));
}

TEST(AppBundles, NamesSortCaseInsensitiveAndStable) {
  testenv::TempDir a, b;
  setenv("LC_ALL", "en_US.UTF-8", 1);
  appstree::bundle(a / "1.app", app("x.beta", "beta"));
  appstree::bundle(a / "2.app", app("x.Alpha", "Alpha"));
  appstree::bundle(b / "3.app", app("x.alpha", "alpha"));
  EXPECT_EQ(names(AppBundles::all(false, {a.path(), b.path()})), (std::vector<std::string>{"Alpha", "alpha", "beta"}));
  EXPECT_EQ(names(AppBundles::all(false, {b.path(), a.path()})), (std::vector<std::string>{"alpha", "Alpha", "beta"}));
  unsetenv("LC_ALL");
}

}  // namespace
