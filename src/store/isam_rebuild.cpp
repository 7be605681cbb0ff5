// Rebuilding a file set: the old data file is kept as name.SAV for the run, every
// record in use is copied into a new data file, and each key's B-tree is bulk-loaded
// from the sorted key texts. The new index carries the rebuild state (2) until the
// end, so an interrupted rebuild is taken up again from name.SAV.
#include <algorithm>

#include "store/isam_internal.h"

namespace qo::store {

using namespace isam;

namespace isam {
bool WriteNewFiles(const std::string& name, int32_t record_length, std::span<const KeyDefinition> keys,
                   std::span<const uint8_t> header_slot, uint8_t state);
}  // namespace isam

namespace {

inline constexpr int32_t kProgressEvery = 1000;
inline constexpr size_t kCopyChunkBytes = 1 << 20;

struct BuiltTree {
  std::vector<Page> pages;  // page number i + 1
  int32_t root = 0;
};

// Bottom-up load of sorted items: each level is cut into pages of 31..62 items with
// one separator between neighbours going up, until one page (the root) remains.
BuiltTree BulkLoad(std::vector<Item> items) {
  BuiltTree tree;
  std::vector<int32_t> children;  // empty on the leaf level
  if (items.empty()) return tree;
  for (;;) {
    const size_t count = items.size();
    const size_t pages = count <= kItemsPerPage ? 1 : (count + 1 + kItemsPerPage) / (kItemsPerPage + 1);
    const size_t content = count - (pages - 1);
    const size_t base = content / pages;
    const size_t extra = content % pages;
    std::vector<Item> up;
    std::vector<int32_t> up_children;
    size_t at = 0;
    for (size_t p = 0; p < pages; ++p) {
      const size_t n = base + (p < extra ? 1 : 0);
      Page page;
      page.below = children.empty() ? 0 : children[at];
      for (size_t j = 0; j < n; ++j) {
        Item item = items[at + j];
        item.below = children.empty() ? 0 : children[at + j + 1];
        page.items.push_back(item);
      }
      tree.pages.push_back(std::move(page));
      up_children.push_back(static_cast<int32_t>(tree.pages.size()));
      at += n;
      if (p + 1 < pages) up.push_back(items[at++]);
    }
    if (pages == 1) {
      tree.root = up_children.front();
      return tree;
    }
    items = std::move(up);
    children = std::move(up_children);
  }
}

uint8_t IndexState(const std::string& path) {
  std::unique_ptr<platform::PositionedFile> file;
  if (platform::CurrentPositionedFiles().Open(path, platform::OpenMode::kRead, &file) != 0) return kStateClean;
  uint8_t state = kStateClean;
  size_t got = 0;
  if (file->ReadAt(21, &state, 1, &got) != 0 || got != 1) state = kStateClean;
  return state;
}

bool Rename(const std::string& from, const std::string& to) { return RenameFile(from, to); }

struct Rebuild {
  const std::string& name;
  int32_t record_length;
  std::span<const KeyDefinition> keys;
  const KeyBuilder& key_builder;
  const RebuildProgress& progress;
  std::vector<std::vector<Item>> items;  // per key, in slot order

  void Report(int key, int32_t read, int32_t written) const {
    if (progress) progress(key, read, written);
  }

  // Copies every record in use from name.SAV into the new name.DAT (already holding
  // its header slot) and collects the key texts.
  bool CopyRecords(const File& sav, const File& dat, int32_t* written_out) {
    int64_t size = 0;
    if (!FileSize(sav, &size)) return false;
    const int64_t slots = size / record_length;  // a partly written last slot is dropped
    const auto length = static_cast<size_t>(record_length);
    const size_t per_chunk = std::max<size_t>(1, kCopyChunkBytes / length);
    std::vector<uint8_t> in(per_chunk * length);
    std::vector<uint8_t> out;
    out.reserve(in.size());
    items.assign(keys.size(), {});
    int32_t read = 0;
    int32_t written = 0;
    for (int64_t first = 1; first < slots; first += static_cast<int64_t>(per_chunk)) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(per_chunk, slots - first));
      size_t got = 0;
      if (!ReadAt(sav, first * record_length, in.data(), n * length, &got)) return false;
      out.clear();
      for (size_t i = 0; i < got / length; ++i) {
        const std::span<const uint8_t> record(in.data() + i * length, length);
        ++read;
        if (GetI32(record.data()) != 0) continue;
        if (written >= INT32_MAX - 1) return Fail(kIsamBadReference);
        ++written;
        out.insert(out.end(), record.begin(), record.end());
        for (size_t k = 0; k < keys.size(); ++k) {
          const std::string text = key_builder ? key_builder(record, static_cast<int>(k) + 1) : "";
          items[k].push_back(MakeItem(text, written, keys[k].length));
        }
        if (written % kProgressEvery == 0) Report(0, read, written);
      }
      const int64_t at = (static_cast<int64_t>(written) - static_cast<int64_t>(out.size() / length) + 1) *
                         record_length;
      if (!out.empty() && !WriteAt(dat, at, out.data(), out.size())) return false;
    }
    Report(0, read, written);
    *written_out = written;
    return true;
  }

  bool WriteIndex(const File& ix, std::vector<BuiltTree>& trees, const Geometry& g) {
    int32_t most = 0;
    for (const BuiltTree& t : trees) most = std::max(most, static_cast<int32_t>(t.pages.size()));
    const int64_t groups_per_write = std::max<int64_t>(1, (4 << 20) / g.group_size);
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> page_bytes;
    for (int64_t first = 1; first <= most; first += groups_per_write) {
      const int64_t n = std::min<int64_t>(groups_per_write, most - first + 1);
      buffer.assign(static_cast<size_t>(n * g.group_size), 0);
      for (size_t k = 0; k < trees.size(); ++k) {
        for (int64_t p = first; p < first + n; ++p) {
          if (p > static_cast<int64_t>(trees[k].pages.size())) break;
          EncodePage(trees[k].pages[static_cast<size_t>(p - 1)], g.key_lengths[k], page_bytes);
          std::copy(page_bytes.begin(), page_bytes.end(),
                    buffer.begin() + (p - first) * g.group_size + g.offsets_in_group[k]);
        }
      }
      if (!WriteAt(ix, first * g.group_size, buffer.data(), buffer.size())) return false;
    }
    // The other keys' headers, then key 1's with the clean state: the rebuild is done.
    uint8_t header[kKeyHeaderSize];
    for (size_t k = trees.size(); k-- > 0;) {
      KeyHeader h;
      h.pages = static_cast<int32_t>(trees[k].pages.size());
      h.page_size = g.page_sizes[k];
      h.root = trees[k].root;
      h.duplicates = keys[k].duplicates;
      EncodeKeyHeader(h, header);
      if (!WriteAt(ix, g.offsets_in_group[k], header, kKeyHeaderSize)) return false;
    }
    return true;
  }

  bool Run() {
    const std::string dat_path = SetFile(name, "DAT");
    const std::string sav_path = SetFile(name, "SAV");
    const std::string ix_path = SetFile(name, "IX");
    const bool resume = Exists(sav_path) &&
                        (!Exists(dat_path) || !Exists(ix_path) || IndexState(ix_path) == kStateRebuilding);
    if (!resume) {
      if (!Exists(dat_path)) return Fail(kIsamNoDataFile);
      if (!Rename(dat_path, sav_path)) return false;
    }
    File sav = OpenFile(sav_path, false, true);
    if (!sav) return false;
    std::vector<uint8_t> header_slot(static_cast<size_t>(record_length), 0);
    size_t got = 0;
    bool ok = ReadAt(sav, 0, header_slot.data(), header_slot.size(), &got);
    if (ok && got < header_slot.size()) std::fill(header_slot.begin(), header_slot.end(), 0);
    if (ok) ok = WriteNewFiles(name, record_length, keys, header_slot, kStateRebuilding);
    // Named afresh: the old data file may have been spelled in another case.
    File dat = ok ? OpenFile(SetFile(name, "DAT"), false, false) : nullptr;
    File ix = ok ? OpenFile(SetFile(name, "IX"), false, false) : nullptr;
    ok = ok && dat && ix;
    int32_t written = 0;
    if (ok) ok = CopyRecords(sav, dat, &written);
    CloseFile(sav);
    if (ok) {
      DataHeader d;
      d.slots = written;
      d.record_length = record_length;
      d.key_count = static_cast<int32_t>(keys.size());
      uint8_t bytes[kDataHeaderSize];
      EncodeDataHeader(d, bytes);
      ok = WriteAt(dat, 0, bytes, sizeof bytes);
    }
    std::vector<BuiltTree> trees;
    std::vector<int> lengths;
    for (size_t k = 0; ok && k < keys.size(); ++k) {
      lengths.push_back(keys[k].length);
      std::vector<Item>& list = items[k];
      const bool dups = keys[k].duplicates;
      std::sort(list.begin(), list.end(), [](const Item& a, const Item& b) {
        return CompareItems(a, b, true) < 0;  // by text, then reference
      });
      if (!dups) {  // a unique key keeps the lowest reference of equal texts
        list.erase(std::unique(list.begin(), list.end(),
                               [](const Item& a, const Item& b) { return CompareItems(a, b, false) == 0; }),
                   list.end());
      }
      const auto indexed = static_cast<int32_t>(list.size());
      trees.push_back(BulkLoad(std::move(list)));
      Report(static_cast<int>(k) + 1, written, indexed);
    }
    if (ok) ok = WriteIndex(ix, trees, MakeGeometry(lengths));
    CloseFile(dat);
    CloseFile(ix);
    if (ok) ok = RemoveFile(sav_path);
    return ok;
  }
};

}  // namespace

bool RebuildFileSet(const std::string& name, int32_t record_length, std::span<const KeyDefinition> keys,
                    const KeyBuilder& key_builder, const RebuildProgress& progress) {
  SetOk();
  if (record_length < kMinRecordLength || record_length > kMaxRecordLength || keys.empty() ||
      keys.size() > static_cast<size_t>(kMaxKeys))
    return Fail(kIsamBadParameters);
  for (const KeyDefinition& key : keys)
    if (key.length < 1 || key.length > kMaxKeyLength) return Fail(kIsamBadParameters);
  File lock_file = OpenFile(SetFile(name, "DIA"), true, false);
  if (!lock_file) return false;
  bool conflict = false;
  bool ok = TryLock(lock_file, LockKind::kExclusive, &conflict);
  if (!ok && conflict) Fail(kIsamInUse);
  if (ok) {
    // The counter moves, so no process trusts what it cached of the files replaced.
    uint64_t* counter = MapChangeCounter(lock_file);
    BeginChange(counter);
    Rebuild rebuild{name, record_length, keys, key_builder, progress, {}};
    ok = rebuild.Run();
    EndChange(counter);
    Unlock(lock_file);
  }
  CloseFile(lock_file);
  if (ok) SetOk();
  return ok;
}

}  // namespace qo::store
