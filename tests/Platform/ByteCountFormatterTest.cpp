#include "Platform/Text/ByteCountFormatter.h"

#include <gtest/gtest.h>

using ByteCountFormatter::Style;

TEST(ByteCountFormatter, FileStyle) {
  struct Case {
    int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "Zero KB"},          {1, "1 byte"},       {999, "999 bytes"},          {1000, "1 KB"},
      {1499, "1 KB"},          {1500, "2 KB"},      {999'499, "999 KB"},         {999'500, "1 MB"},
      {1'500'000, "1.5 MB"},   {1'000'000, "1 MB"}, {12'345'678, "12.3 MB"},     {1'234'567'890, "1.23 GB"},
      {2'000'000'000, "2 GB"}, {-1500, "-2 KB"},    {5'000'000'000'000, "5 TB"},
  };
  for (const Case& c : cases) EXPECT_EQ(ByteCountFormatter::string(c.bytes), c.text) << c.bytes;
}

TEST(ByteCountFormatter, WithoutWordsAndMemoryStyle) {
  EXPECT_EQ(ByteCountFormatter::string(0, Style::file, false), "0 bytes");
  EXPECT_EQ(ByteCountFormatter::string(1024, Style::memory, false), "1 KB");
  EXPECT_EQ(ByteCountFormatter::string(8LL << 30, Style::memory, false), "8 GB");
  EXPECT_EQ(ByteCountFormatter::string(1536LL << 20, Style::memory, false), "1.5 GB");
  EXPECT_EQ(ByteCountFormatter::string(INT64_MIN, Style::file, false), "-9.22 EB");
}
