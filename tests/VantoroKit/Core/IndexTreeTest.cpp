/*
 * Checks how an index tree turns records into paths, paths back into records, and folder sizes
 * into totals. The records sit in one vector and refer to each other by index, with record 0 as
 * the root. The trees are built by hand with rooted() and add(), so the paths need not exist on
 * disk.
 */
#include "VantoroKit/Core/IndexTree.h"

#include <gtest/gtest.h>

namespace {

// Appends a live record and links it under its parent.
int add(IndexTree& t, int parent, const std::string& name, int64_t bytes = 0) {
  IndexedDir d;
  d.parent = parent;
  d.name = name;
  d.depth = int16_t(t.dirs[size_t(parent)].depth + 1);
  d.bytes = bytes;
  t.dirs.push_back(d);
  int i = int(t.dirs.size() - 1);
  // Links are indices, not pointers or references, because push_back may move the records.
  t.dirs[size_t(parent)].children.push_back(i);
  return i;
}

IndexTree rooted(const std::string& root) {
  IndexTree t;
  t.root = root;
  t.walkBase = root;
  t.dirs.emplace_back();
  return t;
}

}  // namespace

TEST(IndexTree, PathJoinsNamesUnderRoot) {
  IndexTree whole = rooted("/");
  int users = add(whole, 0, "Users");
  int ann = add(whole, users, "ann");
  EXPECT_EQ(whole.path(0), "/");
  EXPECT_EQ(whole.path(users), "/Users");
  EXPECT_EQ(whole.path(ann), "/Users/ann");

  IndexTree home = rooted("/Users/ann");
  int music = add(home, 0, "Music");
  EXPECT_EQ(home.path(music), "/Users/ann/Music");
  // listPath() joins the same names under the walk base, which may differ from the root that
  // path() uses.
  home.walkBase = "/System/Volumes/Data/Users/ann";
  EXPECT_EQ(home.listPath(music), "/System/Volumes/Data/Users/ann/Music");
}

TEST(IndexTree, FindExactAncestorOrNothing) {
  IndexTree t = rooted("/Users/ann");
  int docs = add(t, 0, "Docs");
  int a = add(t, docs, "a");
  int empty = add(t, 0, "Empty");
  using F = IndexTree::Found;
  struct Case {
    std::string path;
    std::optional<F> want;
  };
  // False marks the deepest folder on the way that the tree knows: for Docs/a/new/deeper that is
  // a. Whole names are compared, so /Users/annex is outside /Users/ann although the text starts
  // alike.
  std::vector<Case> cases = {
      {"/Users/ann", F{0, true}},
      {"/Users/ann/", F{0, true}},
      {"/Users/ann/Docs", F{docs, true}},
      {"/Users/ann/Docs/", F{docs, true}},
      {"/Users/ann//Docs/a", F{a, true}},
      {"/Users/ann/Docs/a/new/deeper", F{a, false}},
      {"/Users/ann/Docs/nothing", F{docs, false}},
      {"/Users/ann/Empty/x", F{empty, false}},
      {"/Users/annex", std::nullopt},
      {"/Users", std::nullopt},
      {"/etc/passwd", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(t.find(c.path), c.want) << c.path;

  IndexTree whole = rooted("/");
  int users = add(whole, 0, "Users");
  EXPECT_EQ(whole.find("/"), (F{0, true}));
  EXPECT_EQ(whole.find("/Users"), (F{users, true}));
  EXPECT_EQ(whole.find("relative"), std::nullopt);
}

TEST(IndexTree, FindPrefersBytesThenCanonicalEquivalence) {
  const std::string composed = "Caf\xc3\xa9";     // é as one code point
  const std::string decomposed = "Cafe\xcc\x81";  // e + combining acute
  IndexTree t = rooted("/r");
  int only = add(t, 0, decomposed);
  EXPECT_EQ(t.find("/r/" + composed), (IndexTree::Found{only, true}));

  // With both spellings present, each finds its own bytes.
  int exact = add(t, 0, composed);
  EXPECT_EQ(t.find("/r/" + composed), (IndexTree::Found{exact, true}));
  EXPECT_EQ(t.find("/r/" + decomposed), (IndexTree::Found{only, true}));

  // Bytes that are not UTF-8 match only themselves; case is never folded.
  int raw = add(t, 0, "\xff");
  EXPECT_EQ(t.find("/r/\xff"), (IndexTree::Found{raw, true}));
  // This is the name in capitals, which equals neither spelling, so the search stops at the root.
  EXPECT_EQ(t.find("/r/CAF\xc3\x89"), (IndexTree::Found{0, false}));
}

TEST(IndexTree, TotalsSumLiveSubtreesAndKillMarksWholeSubtree) {
  IndexTree t = rooted("/r");
  t.dirs[0].bytes = 1;
  int a = add(t, 0, "a", 10);
  int b = add(t, a, "b", 100);
  int c = add(t, b, "c", 1000);
  int d = add(t, 0, "d", 5);
  t.dirs[size_t(b)].files.push_back(IndexedFile{"f", 1, 1});
  // In record order: the root 1 + 1110 + 5, a 10 + 1100, b 100 + 1000, then c and d. The file
  // added to b changes nothing, since totals come from each folder's bytes and not from its list
  // of files.
  EXPECT_EQ(t.totals(), (std::vector<int64_t>{1116, 1110, 1100, 1000, 5}));

  t.kill(b);
  t.dirs[size_t(a)].children.clear();
  EXPECT_FALSE(t.dirs[size_t(b)].alive);
  EXPECT_FALSE(t.dirs[size_t(c)].alive);
  EXPECT_TRUE(t.dirs[size_t(b)].files.empty());
  EXPECT_TRUE(t.dirs[size_t(b)].children.empty());
  EXPECT_EQ(t.dirs[size_t(c)].bytes, 1000);  // kept, but no longer counted
  // Dead records total 0, and the root is left with 1 + 10 + 5.
  EXPECT_EQ(t.totals(), (std::vector<int64_t>{16, 10, 0, 0, 5}));
  EXPECT_TRUE(t.dirs[size_t(d)].alive);
}

TEST(IndexTree, UnwalkedRootTotalsZero) {
  IndexTree t = rooted("/nowhere");
  EXPECT_EQ(t.totals(), std::vector<int64_t>{0});
}
