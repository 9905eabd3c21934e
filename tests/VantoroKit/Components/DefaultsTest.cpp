#include "VantoroKit/Components/Defaults.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QCoreApplication>

#include "Platform/Services/Settings.h"
#include "tests/TestEnv.h"

TEST(Defaults, ArgumentDomainTakesDashKeyValuePairs) {
  struct Case {
    QStringList args;
    QHash<QString, QString> expected;
  };
  const std::vector<Case> cases = {
      {{"vantoro"}, {}},
      {{"vantoro", "-startTool", "Disk Map"}, {{"startTool", "Disk Map"}}},
      {{"vantoro", "-welcomed", "YES", "-startTool", "Health"}, {{"welcomed", "YES"}, {"startTool", "Health"}}},
      // The program's own "--" options and loose words are not settings.
      {{"vantoro", "--screenshot", "a.png", "-startTool", "Health"}, {{"startTool", "Health"}}},
      {{"vantoro", "-startTool"}, {}},
      {{"vantoro", "stray", "-startTool", "-welcomed"}, {{"startTool", "-welcomed"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Defaults::argumentDomain(c.args), c.expected) << c.args.join(' ').toStdString();
}

TEST(Defaults, ArgumentsWinOverTheStoredDomainWithoutBeingStored) {
  testenv::TempHome home;
  Settings::standard().set("startTool", "Duplicates");
  Settings::standard().set("welcomed", false);
  int argc = 5;
  char a0[] = "vantoro", a1[] = "-startTool", a2[] = "Disk Map", a3[] = "-welcomed", a4[] = "YES";
  char* argv[] = {a0, a1, a2, a3, a4, nullptr};
  QCoreApplication app(argc, argv);
  Defaults d;
  EXPECT_EQ(d.stringValue("startTool"), "Disk Map");
  EXPECT_TRUE(d.boolValue("welcomed", false));
  EXPECT_EQ(Settings::standard().getString("startTool"), "Duplicates");
  d.setBool("welcomed", true);
  EXPECT_TRUE(Settings::standard().getBool("welcomed"));
  EXPECT_EQ(d.stringValue("absent"), "");
  EXPECT_TRUE(d.boolValue("absent", true));
}

TEST(Defaults, EveryInstanceHearsAChangeMadeThroughAnother) {
  testenv::TempHome home;
  int argc = 1;
  char a0[] = "vantoro";
  char* argv[] = {a0, nullptr};
  QCoreApplication app(argc, argv);
  Defaults writer;
  auto reader = std::make_unique<Defaults>();
  std::vector<QString> heardByWriter, heardByReader;
  QObject::connect(&writer, &Defaults::changed, [&](const QString& k) { heardByWriter.push_back(k); });
  QObject::connect(reader.get(), &Defaults::changed, [&](const QString& k) {
    heardByReader.push_back(k);
    // A listener may drop an instance while the change is told.
    if (k == "menuBarShows") reader.reset();
  });
  writer.setBool("showInMenuBar", true);
  writer.setString("menuBarShows", "cpu");
  EXPECT_EQ(heardByWriter, (std::vector<QString>{"showInMenuBar", "menuBarShows"}));
  EXPECT_EQ(heardByReader, (std::vector<QString>{"showInMenuBar", "menuBarShows"}));
  EXPECT_EQ(Settings::standard().getString("menuBarShows"), "cpu");
  writer.setBool("welcomed", true);  // the dropped instance is no longer told
  EXPECT_EQ(heardByReader.size(), 2u);
}
