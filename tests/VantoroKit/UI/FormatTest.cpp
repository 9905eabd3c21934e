#include "VantoroKit/Components/Format.h"

#include <gtest/gtest.h>

#include <QLocale>

TEST(Format, Duration) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "0m"},
      {59, "0m"},
      {2750, "45m"},
      {42 * 60 + 30, "42m"},
      {3600, "1h"},
      {2 * 3600 + 5 * 60, "2h 5m"},
      {8 * 3600 + 31 * 60 + 59, "8h 31m"},
      {-1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Format::duration(c.seconds), c.text) << c.seconds;
}

TEST(Format, ShortTimeHasNoSecondsInAnyLocale) {
  const QDateTime t(QDate(2026, 1, 10), QTime(6, 10, 42));
  for (const QLocale& l :
       {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
    QLocale::setDefault(l);
    const QString s = Format::shortTime(t);
    EXPECT_FALSE(s.contains(QStringLiteral("42"))) << s.toStdString();
    EXPECT_TRUE(s.contains(QStringLiteral("10"))) << s.toStdString();
  }
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(Format::shortTime(t), "6:10 AM");
  EXPECT_EQ(Format::abbreviatedDate(t), "Jan 10, 2026");
  EXPECT_EQ(Format::dateTime(t), "Jan 10, 2026 at 6:10 AM");
  EXPECT_EQ(Format::shortTime(QDateTime()), "");
}

TEST(Format, RelativeDates) {
  const QDateTime now(QDate(2026, 3, 20), QTime(12, 0));
  struct Case {
    QDateTime when;
    const char* text;
  };
  const Case cases[] = {
      {now.addSecs(-30), "now"},          {now.addSecs(-5 * 60), "5 minutes ago"},
      {now.addSecs(-3600), "1 hour ago"}, {now.addDays(-1), "yesterday"},
      {now.addDays(-3), "3 days ago"},    {now.addDays(-8), "last week"},
      {now.addDays(-21), "3 weeks ago"},  {now.addDays(-65), "2 months ago"},
      {now.addDays(-800), "2 years ago"}, {QDateTime(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Format::relative(c.when, now), c.text);
}
