// The offline checker of a keyed file set: reads both files whole under a shared
// lock and tests every invariant of the layout and the trees, listing each problem
// in words a SysOp can act on. It never writes; `quilloak --check-db` calls it.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "store/isam_internal.h"

namespace qo::store {

using namespace isam;

namespace {

// A badly damaged set could yield a problem for every slot; past this number they are only
// counted, and CheckFileSet adds one closing line with that count.
inline constexpr size_t kMostProblems = 200;

struct Checker {
  CheckReport& report;
  size_t dropped = 0;

  template <typename... Args>
  void Problem(fmt::format_string<Args...> format, Args&&... args) {
    if (report.problems.size() < kMostProblems)
      report.problems.push_back(fmt::format(format, std::forward<Args>(args)...));
    else
      ++dropped;
  }
};

// Reads a whole file into memory; on failure the reason is left in why, in words for the report.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& out, std::string* why) {
  std::unique_ptr<platform::PositionedFile> file;
  if (const int err = platform::CurrentPositionedFiles().Open(path, platform::OpenMode::kRead, &file)) {
    *why = fmt::format("{} cannot be opened (errno {})", path, err);
    return false;
  }
  out.clear();
  uint8_t buffer[1 << 16];
  for (;;) {
    size_t got = 0;
    // Each read starts where the bytes so far end, so a short read does no harm; only a read of no
    // bytes ends the loop.
    if (const int err = file->ReadAt(static_cast<int64_t>(out.size()), buffer, sizeof buffer, &got)) {
      *why = fmt::format("{} cannot be read (errno {})", path, err);
      return false;
    }
    if (got == 0) break;
    out.insert(out.end(), buffer, buffer + got);
  }
  return true;
}

// What is known of one key. WalkTree fills pages and items, and SearchFinds and CheckKey then work
// from them; a page that could not be decoded is absent from the map.
struct KeyCheck {
  int number = 0;  // 1-based
  int length = 0;
  KeyHeader header;
  std::map<int32_t, Page> pages;  // pages read from the tree
  std::vector<Item> items;        // every item reached
};

// The checks on both files' contents, made in memory. The order matters: CheckSlots settles slots
// and in_use, ReadKeyHeaders sets the geometry and the keys, and CheckKey relies on all of them.
struct FileCheck {
  Checker& c;
  const std::vector<uint8_t>& data;
  const std::vector<uint8_t>& index;
  DataHeader dh;
  Geometry geometry;
  int64_t slots = 0;         // slots the header counts, capped at the file
  std::vector<bool> in_use;  // per slot
  std::vector<KeyCheck> keys;

  // The number at the start of a slot: 0 for a record in use, otherwise the next slot of the free
  // chain, with -1 at its end. The slot must lie within the file.
  int32_t Status(int64_t slot) const { return GetI32(data.data() + slot * dh.record_length); }

  void CheckSlots() {
    // Slot 0 is the header's, so the file holds one record slot fewer than this. With a record
    // length of 200, a file of 2,100 bytes has 10 whole slots, 9 of them for records, and a partly
    // written one.
    const int64_t file_slots = static_cast<int64_t>(data.size()) / dh.record_length;
    if (static_cast<int64_t>(data.size()) % dh.record_length != 0)
      c.Problem("data file ends in a partly written slot");
    slots = dh.slots;
    if (dh.slots < 0 || dh.slots + 1 > file_slots) {
      c.Problem("data header counts {} slots, the file holds {}", dh.slots, file_slots - 1);
      // From here on only slots really present are visited, whatever the header says.
      slots = std::clamp<int64_t>(dh.slots, 0, file_slots - 1);
    } else if (dh.slots + 1 < file_slots) {
      c.Problem("data file holds {} slots beyond the {} the header counts", file_slots - 1 - dh.slots, dh.slots);
    }
    // One element more than there are slots, so that a slot number is its own index; element 0
    // stays false.
    in_use.assign(static_cast<size_t>(slots + 1), false);
    int32_t used = 0;
    for (int64_t s = 1; s <= slots; ++s)
      if (Status(s) == 0) in_use[static_cast<size_t>(s)] = true, ++used;
    c.report.records_in_use = used;

    std::vector<bool> chained(static_cast<size_t>(slots + 1), false);
    int64_t count = 0;
    // With first_free 3, status 5 in slot 3 and -1 in slot 5, the chain is 3, 5 and the count 2. A
    // link outside the file, to a slot already passed or to a record in use ends the walk, so a
    // damaged chain cannot run for ever.
    for (int32_t s = dh.first_free; s != -1;) {
      if (s < 1 || s > slots) {
        c.Problem("free-slot chain leads to slot {}, outside the file", s);
        break;
      }
      if (chained[static_cast<size_t>(s)]) {
        c.Problem("free-slot chain loops back to slot {}", s);
        break;
      }
      if (in_use[static_cast<size_t>(s)]) {
        c.Problem("free-slot chain leads to slot {}, which holds a record in use", s);
        break;
      }
      chained[static_cast<size_t>(s)] = true;
      ++count;
      s = Status(s);
    }
    c.report.free_slots = static_cast<int32_t>(count);
    // A chain broken off above can also show here as a count too small, and below as slots
    // belonging to neither side.
    if (count != dh.free_count)
      c.Problem("data header counts {} free slots, the chain holds {}", dh.free_count, count);
    for (int64_t s = 1; s <= slots; ++s)
      if (!in_use[static_cast<size_t>(s)] && !chained[static_cast<size_t>(s)])
        c.Problem("slot {} is neither in use nor in the free chain", s);
    // Uses the header's own slot count, not the capped one, to test its figures against the
    // records found.
    if (dh.slots - dh.free_count != used)
      c.Problem("header gives {} records in use, {} slots hold one", dh.slots - dh.free_count, used);
  }

  // Reads the key headers, which stand one after another at the start of the index, each taking up
  // one page of its key's size. False when the layout cannot be worked out, and then no tree can
  // be checked.
  bool ReadKeyHeaders() {
    int64_t offset = 0;
    std::vector<int> lengths;
    for (int k = 0; k < dh.key_count; ++k) {
      if (offset + kKeyHeaderSize > static_cast<int64_t>(index.size())) {
        c.Problem("index file too short for the header of key {}", k + 1);
        return false;
      }
      KeyCheck key;
      key.number = k + 1;
      key.header = DecodeKeyHeader(index.data() + offset);
      key.length = KeyLengthForPageSize(key.header.page_size);
      // The page size gives both the key length and the place of the next header, so a wrong one
      // ends the reading.
      if (key.length == 0) {
        c.Problem("key {} has page size {}, which fits no key length", k + 1, key.header.page_size);
        return false;
      }
      lengths.push_back(key.length);
      offset += key.header.page_size;
      keys.push_back(std::move(key));
    }
    // Needs the lengths of all keys, since a page group holds a page for each of them.
    geometry = MakeGeometry(lengths);
    if (static_cast<int64_t>(index.size()) % geometry.group_size != 0)
      c.Problem("index file ends in a partly written page group");
    // The first key's header carries the state for the whole set; CheckFileSet has made sure there
    // is at least one key.
    if (keys[0].header.state == kStateWriting)
      c.Problem("a writer stopped half-way through a change (write state set): rebuild");
    if (keys[0].header.state == kStateRebuilding) c.Problem("a rebuild did not finish: rebuild again");
    return true;
  }

  std::optional<Page> LoadPage(KeyCheck& key, int32_t page) {
    const int64_t groups = static_cast<int64_t>(index.size()) / geometry.group_size;
    // Group 0 holds the headers, so pages count from 1: an index of 10 groups has pages 1 to 9.
    // This must come before the offset is used, as the number may come from a damaged link.
    if (page < 1 || page > key.header.pages || page >= groups) {
      c.Problem("key {}: page {} is beyond the pages given out or the file", key.number, page);
      return std::nullopt;
    }
    const int64_t at = geometry.PageOffset(key.number - 1, page);
    const auto size = static_cast<size_t>(geometry.page_sizes[static_cast<size_t>(key.number - 1)]);
    Page decoded;
    if (!DecodePage(std::span(index.data() + at, size), key.length, decoded)) {
      // The decoder only says that it failed; the item count at the start of the page tells which
      // of the two messages fits.
      const int count = GetU16(index.data() + at);
      if (count > kItemsPerPage)
        c.Problem("key {}: page {} holds {} items, more than {}", key.number, page, count, kItemsPerPage);
      else
        c.Problem("key {}: page {} holds a key longer than {}", key.number, page, key.length);
      return std::nullopt;
    }
    return decoded;
  }

  // Follows the chain through the free pages, each of which begins with the number of the next,
  // and returns those reached. If the chain is broken, that is only the part before the break.
  std::set<int32_t> FreePages(KeyCheck& key) {
    std::set<int32_t> free;
    for (int32_t p = key.header.first_free; p != -1;) {
      if (p < 1 || p > key.header.pages ||
          geometry.PageOffset(key.number - 1, p) + 4 > static_cast<int64_t>(index.size())) {
        c.Problem("key {}: free-page chain leads to page {}, outside the index", key.number, p);
        break;
      }
      // A second visit to a page means a loop, which would otherwise never end.
      if (!free.insert(p).second) {
        c.Problem("key {}: free-page chain loops back to page {}", key.number, p);
        break;
      }
      p = GetI32(index.data() + geometry.PageOffset(key.number - 1, p));
    }
    if (static_cast<int32_t>(free.size()) != key.header.free_count)
      c.Problem("key {}: header counts {} free pages, the chain holds {}", key.number, key.header.free_count,
                free.size());
    return free;
  }

  // Visits each page once from the root down, with a stack of its own in place of recursion,
  // testing each page by itself and against its parent, and collecting pages and items for the
  // later checks.
  void WalkTree(KeyCheck& key, const std::set<int32_t>& free) {
    struct Visit {
      int32_t page;
      int depth;
      // Each key in the subtree must lie strictly between these two. An absent one leaves that
      // side open, as both are for the root.
      std::optional<Item> low, high;  // the separators around this subtree
    };
    const bool dups = key.header.duplicates;
    std::vector<Visit> stack;
    if (key.header.root != 0) stack.push_back({key.header.root, 0, std::nullopt, std::nullopt});
    std::optional<int> leaf_depth;
    std::set<int32_t> seen;
    while (!stack.empty()) {
      const Visit v = stack.back();
      stack.pop_back();
      if (v.depth > kMaxTreeDepth) {
        c.Problem("key {}: tree deeper than {} levels", key.number, kMaxTreeDepth);
        continue;
      }
      // Keeps the walk finite when links form a loop, and stops a page's items from being
      // collected twice.
      if (!seen.insert(v.page).second) {
        c.Problem("key {}: page {} is reached twice", key.number, v.page);
        continue;
      }
      if (free.count(v.page))
        c.Problem("key {}: page {} is in the tree and in the free chain", key.number, v.page);
      std::optional<Page> loaded = LoadPage(key, v.page);
      if (!loaded) continue;
      const Page& page = key.pages.emplace(v.page, std::move(*loaded)).first->second;
      const size_t m = page.items.size();
      const bool root = v.depth == 0;
      // Only the root may hold fewer than 31 items, but TreeDelete drops an emptied root, so it
      // should have at least one.
      if (root && m == 0) c.Problem("key {}: root page {} is empty", key.number, v.page);
      if (!root && m < static_cast<size_t>(kMinItems))
        c.Problem("key {}: page {} holds {} items, fewer than {}", key.number, v.page, m, kMinItems);
      const bool leaf = page.below == 0;
      key.items.insert(key.items.end(), page.items.begin(), page.items.end());
      for (size_t i = 0; i < m; ++i) {
        const Item& item = page.items[i];
        if ((item.below == 0) != leaf) c.Problem("key {}: page {} mixes leaf and inner items", key.number, v.page);
        // Equal neighbours are reported as well: within a page each item must sort strictly after
        // the one before.
        if (i > 0 && CompareItems(page.items[i - 1], item, dups) >= 0)
          c.Problem("key {}: page {} items {} and {} are out of order", key.number, v.page, i, i + 1);
        // A page can be in order and still hang in the wrong place: under separators 20 and 30, an
        // item 35 is reported here.
        if ((v.low && CompareItems(*v.low, item, dups) >= 0) || (v.high && CompareItems(item, *v.high, dups) >= 0))
          c.Problem("key {}: page {} item {} lies outside its parent's range", key.number, v.page, i + 1);
        // The range is tested first, because the reference is then used as an index into in_use.
        if (item.reference < 1 || item.reference > slots || !in_use[static_cast<size_t>(item.reference)])
          c.Problem("key {}: item \"{}\" points at slot {}, not a record in use", key.number, item.Text(),
                    item.reference);
      }
      if (leaf) {
        // All leaves of a B-tree lie at the same depth. Each is compared with the leaf visited
        // just before it.
        if (leaf_depth && *leaf_depth != v.depth)
          c.Problem("key {}: leaf page {} at depth {}, others at {}", key.number, v.page, v.depth, *leaf_depth);
        leaf_depth = v.depth;
        continue;
      }
      for (size_t i = m + 1; i-- > 0;) {  // children pushed right to left: walked in order
        const int32_t child = i == 0 ? page.below : page.items[i - 1].below;
        // On an inner page a missing child was already reported above as a mix of leaf and inner
        // items.
        if (child == 0) continue;
        // Child i lies between items i-1 and i. The first child takes its lower bound from the
        // page's own, and the last child its upper bound.
        stack.push_back({child, v.depth + 1, i == 0 ? v.low : std::optional<Item>(page.items[i - 1]),
                         i == m ? v.high : std::optional<Item>(page.items[i])});
      }
    }
    // Each page given out should be either in the tree or free. With 10 given out, 7 in the tree
    // and 2 free, one is lost to both.
    const int64_t accounted = static_cast<int64_t>(seen.size() + free.size());
    if (accounted != key.header.pages)
      c.Problem("key {}: {} pages given out, {} in the tree and {} free", key.number, key.header.pages,
                seen.size(), free.size());
  }

  // The search rule: on each page the last item below the key, descend; equal ends.
  bool SearchFinds(const KeyCheck& key, const Item& target) const {
    // Repeats the descent that a lookup makes, on the pages already decoded. An item can be
    // present in the tree and still be missed, when the separators above it lead elsewhere.
    int32_t p = key.header.root;
    for (int depth = 0; p != 0 && depth <= kMaxTreeDepth; ++depth) {
      auto it = key.pages.find(p);
      if (it == key.pages.end()) return false;
      const Page& page = it->second;
      const bool dups = key.header.duplicates;
      const size_t i = static_cast<size_t>(
          std::partition_point(page.items.begin(), page.items.end(),
                               [&](const Item& item) { return CompareItems(item, target, dups) < 0; }) -
          page.items.begin());
      // The first equal key ends the search, so an item counts as found only if that entry points
      // at the same record.
      if (i < page.items.size() && CompareItems(page.items[i], target, key.header.duplicates) == 0)
        return page.items[i].reference == target.reference;
      p = i == 0 ? page.below : page.items[i - 1].below;
    }
    return false;
  }

  // Checks one key in both directions: that its tree is sound and each item can be found, and,
  // when the key texts can be built, that each record in use is filed under the right one.
  void CheckKey(KeyCheck& key, const KeyBuilder& key_builder, bool shared_text) {
    const KeyHeader& h = key.header;
    // Nothing below a root outside the pages given out can be trusted, so this key's check ends
    // here.
    if (h.pages < 0 || h.root < 0 || h.root > h.pages) {
      c.Problem("key {}: root page {} is beyond the {} pages given out", key.number, h.root, h.pages);
      return;
    }
    // One group goes to the headers, so 10 groups have room for 9 pages; a count of 10 is already
    // too many.
    if (static_cast<int64_t>(h.pages) >= static_cast<int64_t>(index.size()) / geometry.group_size)
      c.Problem("key {}: {} pages given out, the file holds fewer groups", key.number, h.pages);
    const std::set<int32_t> free = FreePages(key);
    WalkTree(key, free);
    c.report.keys_per_index.push_back(static_cast<int32_t>(key.items.size()));
    size_t lost = 0;
    // Misses are counted rather than listed, as one wrong separator can hide many items.
    for (const Item& item : key.items)
      if (!SearchFinds(key, item)) ++lost;
    if (lost) c.Problem("key {}: the search misses {} of its items", key.number, lost);

    // Every record in use under this key (with the text the builder gives).
    std::map<int32_t, std::vector<std::string>> by_reference;
    std::map<std::string, int32_t> holder;  // a text and the (first) record filed under it
    for (const Item& item : key.items) {
      by_reference[item.reference].emplace_back(item.Text());
      holder.emplace(item.Text(), item.reference);
    }
    if (!key_builder) return;  // without the key texts a record may rightly lack a key
    int64_t rightly_unfiled = 0;
    for (int64_t s = 1; s <= slots; ++s) {
      if (!in_use[static_cast<size_t>(s)]) continue;
      const auto found = by_reference.find(static_cast<int32_t>(s));
      const std::span<const uint8_t> record(data.data() + s * dh.record_length,
                                            static_cast<size_t>(dh.record_length));
      // The expected text goes through MakeItem with the key's length, so it is compared in the
      // same form as the filed ones. Only the text is used, hence the reference of 0.
      const Item expected = MakeItem(key_builder(record, key.number), 0, key.length);
      const std::string want(expected.Text());
      if (found == by_reference.end()) {
        // Under a unique key a second record of the same text cannot be filed: the
        // set holds it twice (two callers of one name), and a search finds only one.
        const auto taken = h.duplicates ? holder.end() : holder.find(want);
        // Where the options allow shared texts for this key, the second record of a text is only
        // counted. It is added to rightly_unfiled as well, so that the comparison of totals at the
        // end does not report it after all.
        if (taken != holder.end() && shared_text)
          ++c.report.unfiled_shared, ++rightly_unfiled;
        else if (taken != holder.end())
          c.Problem("key {}: record {} has no item: its key \"{}\" is filed for record {} alone", key.number, s,
                    want, taken->second);
        else
          c.Problem("key {}: record {} has no item (its key is \"{}\")", key.number, s, want);
        continue;
      }
      // Each entry found for the record is compared, so an old text left beside the right one is
      // reported.
      for (const std::string& text : found->second)
        if (text != want)
          c.Problem("key {}: record {} is filed as \"{}\", its key is \"{}\"", key.number, s, text, want);
    }
    // Every record in use is filed once under each key: a shorter key loses records
    // from every search and walk along it.
    if (static_cast<int64_t>(key.items.size()) + rightly_unfiled < c.report.records_in_use)
      c.Problem("key {} holds fewer entries than records in use ({} entries, {} records)", key.number,
                key.items.size(), c.report.records_in_use);
  }
};

}  // namespace

// Takes a copy of both files under the lock, then checks the copy. An early return leaves
// report.usable as it was set up, with the reason among the problems.
CheckReport CheckFileSet(const std::string& name, const KeyBuilder& key_builder, const CheckOptions& options) {
  CheckReport report;
  Checker c{report};
  // Opened without creating it: the check leaves a set as it finds it.
  File lock_file;
  (void)platform::CurrentPositionedFiles().Open(SetFile(name, "DIA"), platform::OpenMode::kReadWrite, &lock_file);
  bool conflict = false;
  // Only a conflict with another holder ends the check; when there is no lock file, it goes on
  // without a lock.
  if (lock_file && !TryLock(lock_file, LockKind::kShared, &conflict) && conflict) {
    c.Problem("the file set is being changed by another node; try again");
    return report;
  }
  std::vector<uint8_t> data;
  std::vector<uint8_t> index;
  std::string why;
  // Both files are read under the same lock, so that the index belongs to the records it is
  // compared with.
  const bool read = ReadWhole(SetFile(name, "DAT"), data, &why) && ReadWhole(SetFile(name, "IX"), index, &why);
  // The checks need only the copies in memory, so other nodes are kept waiting no longer than the
  // reading takes.
  lock_file.reset();  // closing the open drops its lock
  if (!read) {
    c.Problem("{}", why);
    return report;
  }
  if (data.size() < static_cast<size_t>(kDataHeaderSize)) {
    c.Problem("data file too short for its header");
    return report;
  }
  FileCheck check{c, data, index, DecodeDataHeader(data.data()), {}, 0, {}, {}};
  const DataHeader& dh = check.dh;
  // The later steps rest on these limits: the record length is a divisor, the file must hold at
  // least slot 0 for the slot count to be capped, and keys[0] must exist.
  if (dh.record_length < kMinRecordLength || dh.record_length > kMaxRecordLength ||
      static_cast<size_t>(dh.record_length) > data.size() || dh.key_count < 1 || dh.key_count > kMaxKeys) {
    c.Problem("data header is damaged (record length {}, {} keys)", dh.record_length, dh.key_count);
    return report;
  }
  check.CheckSlots();
  if (!check.ReadKeyHeaders()) return report;
  // Set once the headers make sense. It does not mean that no problems were found, as the trees
  // are still to be checked.
  report.usable = true;
  for (KeyCheck& key : check.keys) {
    const std::vector<int>& shared = options.shared_text_keys;
    // The numbers in shared_text_keys count from 1, like key.number.
    check.CheckKey(key, key_builder, std::find(shared.begin(), shared.end(), key.number) != shared.end());
  }
  // Added directly and not through Problem, which would only count it, the list being full.
  if (c.dropped) report.problems.push_back(fmt::format("... and {} more problems", c.dropped));
  return report;
}

}  // namespace qo::store
