#include "VantoroKit/Core/History.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "BuildInfo.h"
#include "Platform/Files/FileLock.h"
#include "Platform/Files/Files.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/Trash.h"
#include "Platform/Services/Background.h"
#include "Platform/Services/Log.h"
#include "Platform/Text/Utf8.h"
#include "VantoroKit/Core/Checked.h"
#include "VantoroKit/Core/JsonFields.h"

namespace {

using namespace JsonFields;
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

thread_local std::optional<std::string> tSource;

const Log::Logger& historyLog() {
  static const Log::Logger logger(BuildInfo::bundleIdentifier, "history");
  return logger;
}

constexpr double kReferenceEpoch = 978307200.0;            // 1 January 2001 in seconds since 1970
constexpr auto kMaxAge = std::chrono::seconds(7'776'000);  // 90 days
constexpr size_t kMaxEntries = 20'000;
constexpr auto kSessionGap = std::chrono::seconds(60);

std::optional<Uuid> getUuid(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return Uuid::parse(it->get<std::string>());
}

// The date `seconds` after 1 January 2001, when a Date can hold it: the
// conversion of a number beyond that range is undefined.
std::optional<History::Date> checkedDate(double seconds) {
  const double since1970 = seconds + kReferenceEpoch;
  constexpr double limit =
      static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(History::Date::duration::max()).count()) - 1;
  if (!std::isfinite(since1970) || since1970 > limit || since1970 < -limit) return std::nullopt;
  return History::fromReferenceSeconds(seconds);
}

std::optional<HistoryEntry> decodeEntry(const json& o) {
  if (!o.is_object()) return std::nullopt;
  HistoryEntry e;
  auto id = getUuid(o, "id");
  auto session = getUuid(o, "session");
  if (!id || !session) return std::nullopt;
  e.id = *id;
  e.session = *session;

  std::optional<std::string> original;
  if (!getPath(o, "original", original) || !original) return std::nullopt;
  e.original = *original;

  auto size = o.find("size");
  if (size == o.end()) return std::nullopt;
  auto sizeValue = getInt64(*size);
  if (!sizeValue) return std::nullopt;
  e.size = *sizeValue;

  auto date = o.find("date");
  if (date == o.end() || !date->is_number()) return std::nullopt;
  auto when = checkedDate(date->get<double>());
  if (!when) return std::nullopt;
  e.date = *when;

  if (!getPath(o, "trashed", e.trashed) || !getText(o, "source", e.source) || !getPath(o, "restoredTo", e.restoredTo))
    return std::nullopt;

  if (!getFileID(o, "fileID", e.fileID)) return std::nullopt;

  auto root = o.find("root");
  if (root != o.end() && !root->is_null()) {
    if (!root->is_boolean()) return std::nullopt;
    e.root = root->get<bool>();
  }
  return e;
}

// Entries of both lists, once per id, by date. Where both hold an entry, ours
// stands (a date read back from the file may differ in its last digit), with
// a `restoredTo` set on either side.
std::vector<HistoryEntry> merged(const std::vector<HistoryEntry>& theirs, const std::vector<HistoryEntry>& mine) {
  std::vector<HistoryEntry> out = theirs;
  std::unordered_map<Uuid, size_t> at;
  at.reserve(out.size() + mine.size());
  for (size_t i = 0; i < out.size(); ++i) at.emplace(out[i].id, i);
  for (const auto& e : mine) {
    auto [it, fresh] = at.emplace(e.id, out.size());
    if (fresh) {
      out.push_back(e);
    } else {
      HistoryEntry& kept = out[it->second];
      std::optional<std::string> restored = e.restoredTo ? e.restoredTo : kept.restoredTo;
      kept = e;
      kept.restoredTo = std::move(restored);
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const HistoryEntry& a, const HistoryEntry& b) { return a.date < b.date; });
  return out;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// --- Dates ---

double History::referenceSeconds(Date date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count() - kReferenceEpoch;
}

History::Date History::fromReferenceSeconds(double seconds) {
  auto d = std::chrono::duration<double>(seconds + kReferenceEpoch);
  return Date(std::chrono::round<Date::duration>(d));
}

// --- Store ---

History::History(std::optional<std::string> folder) : pruneNow_(std::chrono::system_clock::now()) {
  if (!folder) return;
  file_ = *folder + "/history.json";
  load();
  writer_ = std::thread([this] { writerLoop(); });
}

History::~History() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard g(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  writer_.join();
}

History& History::shared() {
  static History store(Paths::applicationSupport() + "/history");
  store.follow(Paths::applicationSupport() + "/history");
  return store;
}

void History::follow(const std::string& folder) {
  const std::string file = folder + "/history.json";
  {
    std::unique_lock g(lock_);
    if (!file_ || *file_ == file) return;
    // The writer reads file_ only while a change is pending.
    done_.wait(g, [&] { return written_ == changes_; });
    if (*file_ == file) return;
    file_ = file;
    items_.clear();
    writeFailed_ = false;
    load();
  }
  notifyObservers();
}

void History::load() {
  auto now = std::chrono::system_clock::now();
  auto read = Files::readAll(*file_);
  // A missing file is a first start; an unreadable one is left alone.
  if (read.error) return;
  if (auto file = decodeFile(read.data)) {
    items_ = pruned(std::move(file->entries), now);
    return;
  }
  // Not a history at all: under the lock, make sure it is still the same bad file (the
  // other process may just have replaced it) before setting it aside.
  FileLock held(*file_ + ".lock");
  if (!held.locked()) return;
  read = Files::readAll(*file_);
  if (read.error) return;
  if (auto file = decodeFile(read.data)) {
    items_ = pruned(std::move(file->entries), now);
    return;
  }
  Files::setAside(*file_);
}

std::optional<std::vector<HistoryEntry>> History::writeMerged(const std::vector<HistoryEntry>& mine, Date now) {
  if (Paths::makePrivateFolder(folderOf(*file_)) != 0) return std::nullopt;
  FileLock held(*file_ + ".lock");
  if (!held.locked()) return std::nullopt;
  Decoded theirs;
  auto read = Files::readAll(*file_);
  if (read.error == 0) {
    if (auto file = decodeFile(read.data)) {
      theirs = std::move(*file);
    } else if (!Files::setAside(*file_)) {
      // Keep working in memory rather than overwrite what could not be kept.
      return std::nullopt;
    }
  } else if (read.error != ENOENT) {
    return std::nullopt;  // there but unreadable: it may hold the other process's entries
  }
  auto all = pruned(merged(theirs.entries, mine), now);
  // A failed write leaves the old file; the next change tries again.
  // What was cleaned and from where is the owner's alone.
  if (!AtomicFile::write(*file_, encode(all, theirs.unread), 0600)) return std::nullopt;
  return all;
}

void History::writerLoop() {
  std::unique_lock g(lock_);
  for (;;) {
    wake_.wait(g, [&] { return stopping_ || written_ < changes_; });
    if (written_ == changes_) break;  // stopping with nothing left to write
    // Later changes only add to earlier ones, so one write of the latest list
    // stands for every change made so far.
    uint64_t upto = changes_;
    std::vector<HistoryEntry> copy = items_;
    Date now = pruneNow_;
    g.unlock();
    auto written = writeMerged(copy, now);
    g.lock();
    bool changed = false;
    if (!written && !writeFailed_) historyLog().error("cannot write " + *file_ + "; entries kept in memory");
    writeFailed_ = !written;
    if (written) {
      // Take in what the other process recorded or restored meanwhile.
      auto adopted = pruned(merged(*written, items_), pruneNow_);
      changed = adopted != items_;
      if (changed) items_ = std::move(adopted);
    }
    written_ = upto;
    done_.notify_all();
    if (changed) {
      g.unlock();
      notifyObservers();
      g.lock();
    }
    if (writeHeld_ && written_ == changes_) {
      writeHeld_ = false;
      Background::endWork();
    }
  }
}

bool History::flush() {
  if (!writer_.joinable()) return true;
  std::unique_lock g(lock_);
  uint64_t target = changes_;
  done_.wait(g, [&] { return written_ >= target; });
  return !writeFailed_;
}

void History::update(const std::function<bool(std::vector<HistoryEntry>&)>& mutation) {
  bool changed;
  {
    std::lock_guard g(lock_);
    changed = mutation(items_);
    if (changed && file_) {
      // Pending writes count as background work, so whoever waits for that
      // (a test before it removes the home) knows the file is written.
      if (!writeHeld_) {
        writeHeld_ = true;
        Background::beginWork();
      }
      ++changes_;
      wake_.notify_one();
    }
  }
  if (changed) notifyObservers();
}

void History::add(std::vector<HistoryEntry>& entries, const std::vector<Item>& items,
                  const std::optional<std::string>& source, Date now, bool root) {
  Uuid session;
  // A negative gap (a clock set back) also joins the session.
  if (!entries.empty() && entries.back().source == source && now - entries.back().date < kSessionGap)
    session = entries.back().session;
  else
    session = Uuid::random();
  for (const auto& item : items) {
    HistoryEntry e;
    e.id = Uuid::random();
    e.original = item.original;
    e.trashed = item.trashed;
    e.size = item.size;
    e.date = now;
    e.session = session;
    e.source = source;
    e.fileID = item.fileID;
    if (root) e.root = true;
    entries.push_back(std::move(e));
  }
  entries = pruned(std::move(entries), now);
  pruneNow_ = now;
}

void History::record(const std::vector<Move>& moves, Date now) {
  if (moves.empty()) return;
  auto src = source();
  std::vector<Item> items;
  items.reserve(moves.size());
  for (const auto& m : moves) {
    Item it{m.original, m.trashed, m.size, std::nullopt};
    // The trashed path is kept even when it cannot be examined now.
    if (m.trashed) it.fileID = History::fileID(*m.trashed);
    items.push_back(std::move(it));
  }
  update([&](std::vector<HistoryEntry>& entries) {
    add(entries, items, src, now, false);
    return true;
  });
}

void History::recordRoot(std::string_view reply, Date now) {
  std::vector<Item> items;
  size_t start = 0;
  while (start < reply.size()) {
    size_t end = reply.find('\n', start);
    if (end == std::string_view::npos) end = reply.size();
    std::string_view line = reply.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    std::vector<std::string_view> fields;
    for (size_t f = 0;;) {
      size_t tab = line.find('\t', f);
      fields.push_back(line.substr(f, tab == std::string_view::npos ? std::string_view::npos : tab - f));
      if (tab == std::string_view::npos) break;
      f = tab + 1;
    }
    if (fields.size() < 2 || fields[0] != "OK") continue;
    Item it{std::string(fields[1]), std::nullopt, 0, std::nullopt};
    if (fields.size() >= 3 && !fields[2].empty()) {
      std::string trashed(fields[2]);
      // Kept only when this process can examine it, which also gives its identity.
      if (auto id = History::fileID(trashed)) {
        it.trashed = std::move(trashed);
        it.fileID = id;
      }
    }
    items.push_back(std::move(it));
  }
  if (items.empty()) return;
  auto src = source();
  update([&](std::vector<HistoryEntry>& entries) {
    add(entries, items, src, now, true);
    return true;
  });
}

void History::markRestored(const Uuid& id, const std::string& path) {
  update([&](std::vector<HistoryEntry>& entries) {
    for (auto& e : entries) {
      if (e.id == id) {
        e.restoredTo = path;
        return true;
      }
    }
    return false;
  });
}

std::vector<HistoryEntry> History::entries() const {
  std::lock_guard g(lock_);
  return items_;
}

int64_t History::freed(Date since) const {
  int64_t total = 0;
  for (const auto& e : entries())
    if (e.date >= since && !e.restoredTo) total = checkedAdd(total, e.size);
  return total;
}

std::vector<History::Session> History::sessions() const {
  auto all = entries();
  std::vector<Uuid> order;
  std::unordered_map<Uuid, std::vector<HistoryEntry>> groups;
  for (auto& e : all) {
    auto [it, fresh] = groups.try_emplace(e.session);
    if (fresh) order.push_back(e.session);
    it->second.push_back(std::move(e));
  }
  std::vector<Session> out;
  out.reserve(order.size());
  for (auto id = order.rbegin(); id != order.rend(); ++id) {
    auto& items = groups[*id];
    Session s{*id, items.back().date, items.front().source, std::move(items)};
    std::stable_sort(s.items.begin(), s.items.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.size > b.size; });
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<HistoryEntry> History::pruned(std::vector<HistoryEntry> entries, Date now) {
  std::erase_if(entries, [&](const HistoryEntry& e) { return now - e.date >= kMaxAge; });
  if (entries.size() > kMaxEntries) entries.erase(entries.begin(), entries.end() - static_cast<ptrdiff_t>(kMaxEntries));
  return entries;
}

// --- Observers ---

History::ObserverToken History::observe(std::function<void()> callback) {
  std::lock_guard g(observersLock_);
  ObserverToken t = nextToken_++;
  observers_.emplace(t, std::move(callback));
  return t;
}

void History::removeObserver(ObserverToken token) {
  std::lock_guard g(observersLock_);
  observers_.erase(token);
}

void History::notifyObservers() {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard g(observersLock_);
    for (auto& [t, c] : observers_) calls.push_back(c);
  }
  for (auto& c : calls) c();
}

// --- Source ---

std::optional<std::string> History::source() { return tSource; }

History::SourceBinding::SourceBinding(std::optional<std::string> source) : previous_(std::move(tSource)) {
  tSource = std::move(source);
}

History::SourceBinding::~SourceBinding() { tSource = std::move(previous_); }

// --- Format ---

std::string History::encode(const std::vector<HistoryEntry>& entries, const std::vector<std::string>& unread) {
  ordered_json list = ordered_json::array();
  for (const auto& e : entries) {
    ordered_json o = ordered_json::object();
    o["id"] = e.id.string();
    putPath(o, "original", e.original);
    if (e.trashed) putPath(o, "trashed", *e.trashed);
    o["size"] = e.size;
    o["date"] = referenceSeconds(e.date);
    o["session"] = e.session.string();
    if (e.source) o["source"] = Utf8::repaired(*e.source);
    if (e.restoredTo) putPath(o, "restoredTo", *e.restoredTo);
    if (e.fileID) o["fileID"] = JsonFields::fileID(*e.fileID);
    if (e.root.value_or(false)) o["root"] = true;
    list.push_back(std::move(o));
  }
  for (const auto& raw : unread) {
    ordered_json o = ordered_json::parse(raw, nullptr, false);
    if (!o.is_discarded()) list.push_back(std::move(o));
  }
  return list.dump();
}

std::optional<History::Decoded> History::decodeFile(std::string_view text) {
  ordered_json doc = ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
  Decoded out;
  out.entries.reserve(doc.size());
  for (const auto& o : doc) {
    // An entry this version cannot read (a later version's, a damaged one)
    // hides no other and is written back as it was.
    if (auto e = decodeEntry(json(o)))
      out.entries.push_back(std::move(*e));
    else
      out.unread.push_back(o.dump());
  }
  return out;
}

std::optional<std::vector<HistoryEntry>> History::decode(std::string_view text) {
  auto file = decodeFile(text);
  if (!file || !file->unread.empty()) return std::nullopt;
  return std::move(file->entries);
}
