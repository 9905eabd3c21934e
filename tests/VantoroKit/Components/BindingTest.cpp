#include "VantoroKit/Components/Binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VantoroKit/Core/FileItem.h"

namespace {

// A model's published list: counts every write, as listeners would see it.
struct Published {
  std::vector<FileItem> items;
  int writes = 0;
  Binding<std::vector<FileItem>> binding() {
    return {[this] { return items; },
            [this](std::vector<FileItem> v) {
              items = std::move(v);
              ++writes;
            }};
  }
};

FileItem item(const std::string& url) {
  FileItem f;
  f.url = url;
  return f;
}

}  // namespace

TEST(Binding, ReadsAndWritesTheRecordWithThatIdentity) {
  Published m;
  m.items = {item("/a"), item("/b"), item("/c")};
  FileItem b = m.items[1];
  auto row = Binding<FileItem>::element(m.binding(), b.id, b);
  EXPECT_EQ(row.get().url, "/b");

  FileItem changed = row.get();
  changed.selected = true;
  row.set(changed);
  EXPECT_EQ(m.writes, 1);
  EXPECT_TRUE(m.items[1].selected);
  EXPECT_FALSE(m.items[0].selected);
  EXPECT_FALSE(m.items[2].selected);
  EXPECT_EQ(m.items.size(), 3u);
}

TEST(Binding, RemovedRecordReadsFallbackAndDropsWrites) {
  Published m;
  m.items = {item("/a"), item("/b")};
  FileItem gone = m.items[1];
  auto row = Binding<FileItem>::element(m.binding(), gone.id, gone);
  m.items.pop_back();  // a rescan or a prune removed it

  EXPECT_EQ(row.get(), gone);
  FileItem ticked = gone;
  ticked.selected = true;
  row.set(ticked);
  EXPECT_EQ(m.writes, 0);
  EXPECT_FALSE(m.items[0].selected);

  m.items.clear();
  EXPECT_EQ(row.get(), gone);
}

TEST(Binding, DuplicateIdentityUsesTheFirstRecord) {
  Published m;
  FileItem first = item("/first");
  FileItem second = first;
  second.url = "/second";
  m.items = {first, second};
  auto row = Binding<FileItem>::element(m.binding(), first.id, item("/fallback"));
  EXPECT_EQ(row.get().url, "/first");
  FileItem v = row.get();
  v.size = 42;
  row.set(v);
  EXPECT_EQ(m.items[0].size, 42);
  EXPECT_EQ(m.items[1].size, 0);
}

TEST(Binding, WritingTheSameValueStillPublishesOnce) {
  Published m;
  m.items = {item("/a")};
  auto row = Binding<FileItem>::element(m.binding(), m.items[0].id, m.items[0]);
  row.set(row.get());
  EXPECT_EQ(m.writes, 1);
}

TEST(Binding, IdentityByPathText) {
  struct Entry {
    std::string id;  // cloud entries are identified by their path
    int64_t size = 0;
  };
  std::vector<Entry> list = {{"/x", 1}, {"/y", 2}};
  Binding<std::vector<Entry>> lb{[&] { return list; }, [&](std::vector<Entry> v) { list = v; }};
  auto row = Binding<Entry>::element(lb, std::string("/y"), Entry{"/y", 0});
  EXPECT_EQ(row.get().size, 2);
  row.set({"/y", 7});
  EXPECT_EQ(list[1].size, 7);
}
