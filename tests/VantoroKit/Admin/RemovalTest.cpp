// The one road to the Trash: which mover each item reaches, in which order,
// and what never moves, over stand-in movers that log their calls, in a
// temporary home (the home, its Trash and a cloud folder are real places);
// and the road back, from a real store and Trash to a stand-in helper.
#include "VantoroKit/Admin/Removal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Files/Trash.h"
#include "tests/TestEnv.h"

namespace {

namespace fs = std::filesystem;

struct Movers {
  std::set<std::string> userRefuses;    // what the user's move leaves
  std::set<std::string> helperRefuses;  // what the helper's move leaves
  bool approved = true;
  bool helperAnswers = true;
  std::vector<std::string> calls;  // "user a b", "helper c"

  static std::string joined(const std::string& who, const std::vector<std::string>& paths) {
    std::string line = who;
    for (const std::string& p : paths) line += " " + fs::path(p).filename().string();
    return line;
  }

  Removal::Movers movers() {
    Removal::Movers m;
    m.user = [this](const std::vector<std::string>& paths, const std::unordered_map<std::string, int64_t>& sizes) {
      calls.push_back(joined("user", paths));
      FS::TrashResult r;
      for (const std::string& p : paths) {
        if (userRefuses.count(p))
          r.failed.push_back(p);
        else
          r.freed += sizes.count(p) ? sizes.at(p) : 1;
      }
      return r;
    };
    m.approved = [this] { return approved; };
    m.helper = [this](const std::vector<std::string>& paths) -> std::optional<std::set<std::string>> {
      calls.push_back(joined("helper", paths));
      if (!helperAnswers) return std::nullopt;
      std::set<std::string> moved;
      for (const std::string& p : paths)
        if (!helperRefuses.count(p)) moved.insert("/root-form" + p);
      return moved;
    };
    m.rootPath = [](const std::string& p) { return "/root-form" + p; };
    return m;
  }
};

class RemovalTest : public ::testing::Test {
 protected:
  std::string file(const std::string& rel) {
    const std::string path = home / rel;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
    return path;
  }
  testenv::TempHome home;
};

TEST_F(RemovalTest, EachItemReachesOnlyTheMoversItsRouteAllows) {
  const std::string a = file("a"), b = file("b"), c = file("c"), d = file("d");
  struct Case {
    std::string name;
    std::vector<Removal::Item> items;
    std::set<std::string> userRefuses;
    bool approved, helperAnswers;
    std::vector<std::string> calls;
    std::set<std::string> moved;
    int64_t freed;
    bool helperNeeded;
  };
  const Case cases[] = {
      {"the user moves it: no helper", {{a, 10}}, {}, true, true, {"user a"}, {a}, 10, false},
      {"what the user left goes to the helper",
       {{a, 10}, {b, 20}},
       {b},
       true,
       true,
       {"user a b", "helper b"},
       {a, b},
       30,
       false},
      {"not approved: the helper is never asked", {{b, 20}}, {b}, false, true, {"user b"}, {}, 0, true},
      {"the helper does not answer: nothing more moved",
       {{b, 20}},
       {b},
       true,
       false,
       {"user b", "helper b"},
       {},
       0,
       false},
      {"the user's own file never goes to the helper",
       {{b, 20, Removal::Route::userOnly}},
       {b},
       true,
       true,
       {"user b"},
       {},
       0,
       false},
      {"what the helper found goes to the helper alone, first",
       {{c, 5}, {d, 7, Removal::Route::helperOnly}},
       {},
       true,
       true,
       {"helper d", "user c"},
       {c, d},
       12,
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Movers m;
    m.userRefuses = k.userRefuses;
    m.approved = k.approved;
    m.helperAnswers = k.helperAnswers;
    const Removal::Moved out = Removal::toTrash(m.movers(), k.items);
    EXPECT_EQ(m.calls, k.calls);
    EXPECT_EQ(out.moved, k.moved);
    EXPECT_EQ(out.freed, k.freed);
    EXPECT_EQ(out.helperNeeded, k.helperNeeded);
    EXPECT_EQ(out.left.size(), k.items.size() - k.moved.size());
    for (const std::string& p : out.left) EXPECT_FALSE(k.moved.count(p)) << p;
  }
}

// The helper answers in its own form of the paths: only those count, and
// only for what it was sent.
TEST_F(RemovalTest, TheHelpersAnswerCountsInItsOwnForm) {
  const std::string a = file("a"), b = file("b");
  Movers m;
  m.userRefuses = {a, b};
  m.helperRefuses = {b};
  const Removal::Moved out = Removal::toTrash(m.movers(), {{a, 3}, {b, 4}});
  EXPECT_EQ(out.moved, (std::set<std::string>{a}));
  EXPECT_EQ(out.movedByHelper, (std::set<std::string>{"/root-form" + a}));
  EXPECT_EQ(out.left, (std::vector<std::string>{b}));
  EXPECT_EQ(out.freed, 3);
}

// Never moved by anyone: the home, a folder holding it, its Trash, a cloud
// client's folder; an item inside a cloud folder never reaches the helper.
TEST_F(RemovalTest, TheHomeTheTrashAndCloudFoldersNeverMove) {
  fs::create_directories(home / "Library/CloudStorage/Box");
  const std::string synced = file("Library/CloudStorage/Box/report.txt");
  fs::create_directories(Trash::homeTrash());
  const std::string kept[] = {home.path(), fs::path(home.path()).parent_path().string(), Trash::homeTrash(),
                              home / "Library/CloudStorage", home / "Library"};
  for (const std::string& path : kept) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(Removal::kept(path));
    Movers m;
    const Removal::Moved out = Removal::toTrash(m.movers(), {{path}});
    EXPECT_EQ(m.calls, std::vector<std::string>{"user"});  // handed nothing
    EXPECT_EQ(out.left, (std::vector<std::string>{path}));
  }
  EXPECT_FALSE(Removal::kept(synced));
  EXPECT_FALSE(Removal::kept(home / "Library/Caches"));

  Movers m;
  m.userRefuses = {synced};
  const Removal::Moved out = Removal::toTrash(m.movers(), {{synced}});
  EXPECT_EQ(m.calls, (std::vector<std::string>{"user report.txt"}));
  EXPECT_EQ(out.left, (std::vector<std::string>{synced}));
}

// Putting back: each entry as the user first, in a real store over a real
// Trash; the helper's own moves that the user could not put back go to the
// helper in one call when it is approved, and count as it answers; an
// entry of the user's own that fails never reaches the helper.
TEST_F(RemovalTest, RestorePutsBackAsTheUserThenSendsTheHelpersMovesToTheHelper) {
  enum Helper { unapproved, silent, answers };
  struct Case {
    const char* name;
    int own, gone;  // the user's moves: still in the Trash, emptied from it since
    int root;       // the helper's moves, which the user cannot put back
    Helper helper;  // with answers: it puts back the first `puts` it is sent
    int puts;
    int restored, failed;
    std::optional<std::string> lastError;
  };
  const std::string noLongerThere = "It's no longer in the Trash.";
  const Case cases[] = {
      {"the user's own: no helper", 2, 0, 0, answers, 0, 2, 0, std::nullopt},
      {"one gone: the helper is not asked", 1, 1, 0, answers, 0, 1, 1, noLongerThere},
      {"the helper's moves, no approval", 1, 0, 2, unapproved, 0, 1, 2, Removal::kRestoreNeedsAdmin},
      {"the helper does not answer", 0, 0, 2, silent, 0, 0, 2, Removal::kRestoreNoAnswer},
      {"the helper puts back one of two", 1, 1, 2, answers, 1, 2, 2, Removal::kRestoreRefused},
      {"the helper puts back all", 1, 0, 2, answers, 2, 3, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    History store{std::nullopt};
    std::vector<History::Move> moves;
    for (int i = 0; i < c.own + c.gone; ++i) {
      const std::string path = file(std::string(c.name) + "/own" + std::to_string(i));
      const Trash::Moved moved = Trash::moveToTrash(path);
      ASSERT_TRUE(moved.ok()) << path;
      moves.push_back({path, moved.trashed, 1});
    }
    store.record(moves, std::chrono::system_clock::now());
    for (int i = c.own; i < c.own + c.gone; ++i) fs::remove(*moves[size_t(i)].trashed);
    // The helper's copy lies outside any Trash of this user: the user's own restore refuses it.
    std::set<Uuid> rootIds;
    for (int i = 0; i < c.root; ++i) {
      const std::string copy = file(std::string(c.name) + "/root" + std::to_string(i));
      store.recordRoot("OK\t/etc/removal-test-" + std::to_string(i) + "\t" + copy + "\n",
                       std::chrono::system_clock::now());
    }
    for (const HistoryEntry& e : store.entries())
      if (e.root.value_or(false)) rootIds.insert(e.id);
    ASSERT_EQ(rootIds.size(), size_t(c.root));

    Movers m;
    m.approved = c.helper != unapproved;
    std::vector<std::vector<HistoryEntry>> sent;
    Removal::Movers movers = m.movers();
    movers.helperRestore = [&](const std::vector<HistoryEntry>& entries) -> std::optional<std::set<Uuid>> {
      sent.push_back(entries);
      if (c.helper == silent) return std::nullopt;
      std::set<Uuid> put;
      for (int i = 0; i < c.puts; ++i) put.insert(entries[size_t(i)].id);
      return put;
    };
    const Removal::PutBack out = Removal::restore(store, movers, store.entries());
    EXPECT_EQ(out.restored, c.restored);
    EXPECT_EQ(out.failed, c.failed);
    EXPECT_EQ(out.lastError, c.lastError);
    for (int i = 0; i < c.own; ++i) EXPECT_TRUE(fs::exists(moves[size_t(i)].original)) << i;
    // Only what the user could not put back goes to the helper, in one call, and only with approval.
    if (c.helper == unapproved || c.root == 0) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    std::set<Uuid> ids;
    for (const HistoryEntry& e : sent[0]) ids.insert(e.id);
    EXPECT_EQ(ids, rootIds);
    EXPECT_EQ(sent[0].size(), rootIds.size());
  }
}

}  // namespace
