/*
 * Checks which files SafeJunk::items hands back from a list of junk categories. Each category is
 * built in memory by small helpers, so no disk is read. A category counts when it is enabled,
 * needs no admin rights and is not the Trash; from those, only ticked items are returned.
 */
#include "VantoroKit/Junk/SafeJunk.h"

#include <gtest/gtest.h>

namespace {

FileItem item(const std::string& url, bool selected) {
  FileItem it;
  it.url = url;
  it.size = 4096;
  it.selected = selected;
  return it;
}

JunkCategory cat(std::string name, bool enabled, bool admin, std::vector<FileItem> items) {
  JunkCategory c;
  c.name = std::move(name);
  c.enabled = enabled;
  c.admin = admin;
  c.items = std::move(items);
  return c;
}

std::vector<std::string> urls(const std::vector<FileItem>& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(it.url);
  return out;
}

TEST(SafeJunk, DefaultJunkTakesTickedItemsOfSafeCategoriesInOrder) {
  const std::vector<JunkCategory> cats = {
      cat("Browser Caches", true, false, {item("/a", true), item("/b", false), item("/c", true)}),
      cat("Trash", true, false, {item("/t", true)}),
      cat("System Caches", true, true, {item("/s", true)}),
      cat("Creative Apps", false, false, {item("/off", true)}),
      cat("trash", true, false, {item("/lower", true)}),  // only the exact name is the Trash
      cat("Xcode", true, false, {item("/x", true)}),
  };
  auto safe = SafeJunk::items(cats);
  // /b is unticked, /t sits in the Trash, /s needs admin rights and /off belongs to a disabled
  // category. The rest follow category order, then item order.
  EXPECT_EQ(urls(safe), (std::vector<std::string>{"/a", "/c", "/lower", "/x"}));
  EXPECT_EQ(safe[0], cats[0].items[0]);  // handed back unchanged
}

TEST(SafeJunk, NothingSafeGivesEmpty) {
  EXPECT_TRUE(SafeJunk::items({}).empty());
  EXPECT_TRUE(SafeJunk::items({cat("Logs", false, false, {item("/l", true)})}).empty());
}

}  // namespace
