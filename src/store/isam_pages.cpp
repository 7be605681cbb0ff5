// Index pages of an open file set: read and checked on first use, kept decoded in
// the set's cache, allocated from and freed to each key's free-page chain, and
// written back (new groups in full first) when the session flushes.
#include <algorithm>
#include <array>

#include "store/isam_internal.h"

namespace qo::store::isam {

// Serves each key's tree pages from memory and defers page writes to the flush. GetPage decodes a
// page into key.pages, callers change it there and record its number with MarkDirty, and
// WritePages later stores it. AllocatePage and FreePage move pages between key.pages and the chain
// links in key.freed, changing the key header in memory only. They set header_dirty, and
// FlushChanges writes the headers after WritePages succeeds.
Page* GetPage(FileSet& set, int k, int32_t page) {
  KeyState& key = set.keys[static_cast<size_t>(k)];
  if (page < 1 || page > key.header.pages) {
    Fail(kIsamIndexUnusable);
    return nullptr;
  }
  if (auto it = key.pages.find(page); it != key.pages.end()) return &it->second;
  if (key.freed.count(page) != 0) {  // the tree points at a page it freed
    Fail(kIsamIndexUnusable);
    return nullptr;
  }
  const auto size = static_cast<size_t>(set.geometry.page_sizes[static_cast<size_t>(k)]);
  std::array<uint8_t, PageSize(kMaxKeyLength)> bytes;
  if (size > bytes.size()) {
    Fail(kIsamIndexUnusable);
    return nullptr;
  }
  size_t got = 0;
  if (!ReadIndex(set, set.geometry.PageOffset(k, page), bytes.data(), size, &got)) return nullptr;
  Page decoded;
  if (!DecodePage(std::span(bytes.data(), got), key.definition.length, decoded)) {
    Fail(kIsamIndexUnusable);
    return nullptr;
  }
  ++set.cached_pages;
  return &key.pages.emplace(page, std::move(decoded)).first->second;
}

// The page must still be cached at the flush, because WritePages looks it up with at(), which
// throws on a missing entry.
void MarkDirty(FileSet& set, int k, int32_t page) { set.keys[static_cast<size_t>(k)].dirty.insert(page); }

int32_t AllocatePage(FileSet& set, int k) {
  KeyState& key = set.keys[static_cast<size_t>(k)];
  KeyHeader& h = key.header;
  int32_t page = 0;
  if (h.first_free == -1) {
    if (h.pages >= INT32_MAX - 1) {
      Fail(kIsamIndexUnusable);
      return 0;
    }
    page = ++h.pages;
  } else {
    page = h.first_free;
    int32_t next = 0;
    // A page freed since the last flush has its link only here; the bytes on disk are still the
    // old page.
    if (auto it = key.freed.find(page); it != key.freed.end()) {
      next = it->second;
      key.freed.erase(it);
    } else {
      uint8_t link[4];
      size_t got = 0;
      if (!ReadAt(set.index_file, set.geometry.PageOffset(k, page), link, 4, &got)) return 0;
      // A short read becomes 0, which the range check below refuses.
      next = got == 4 ? GetI32(link) : 0;
    }
    // The link must be -1 exactly when this is the last free page: with free_count 3, a next of -1
    // is refused.
    if (h.free_count < 1 || (next != -1 && (next < 1 || next > h.pages)) || (next == -1) != (h.free_count == 1) ||
        key.pages.count(page) != 0) {
      Fail(kIsamIndexUnusable);
      return 0;
    }
    h.first_free = next;
    --h.free_count;
  }
  key.header_dirty = true;
  key.pages[page] = Page{};
  ++set.cached_pages;
  key.dirty.insert(page);
  return page;
}

void FreePage(FileSet& set, int k, int32_t page) {
  KeyState& key = set.keys[static_cast<size_t>(k)];
  if (key.pages.erase(page) != 0) --set.cached_pages;
  // A number left in dirty would make WritePages look up a page that is gone.
  key.dirty.erase(page);
  // Freed pages go to the front: with first_free 7, freeing 4 stores 4 -> 7, and the next
  // allocation returns 4.
  key.freed[page] = key.header.first_free;
  key.header.first_free = page;
  ++key.header.free_count;
  key.header_dirty = true;
}

// On false some pages may already be written, so FlushChanges poisons the set.
bool WritePages(FileSet& set) {
  int32_t most_pages = 0;
  for (const KeyState& key : set.keys) most_pages = std::max(most_pages, key.header.pages);
  // Keys share groups, so the largest key decides, plus group 0: 5 and 3 pages need 6 groups.
  const int64_t needed = static_cast<int64_t>(most_pages) + 1;
  if (set.index_groups < needed) {
    const std::vector<uint8_t> zeros(static_cast<size_t>((needed - set.index_groups) * set.geometry.group_size),
                                     0);
    if (!WriteAt(set.index_file, set.index_groups * set.geometry.group_size, zeros.data(), zeros.size()))
      return false;
    set.index_groups = needed;
  }
  std::vector<uint8_t> bytes;
  for (size_t k = 0; k < set.keys.size(); ++k) {
    KeyState& key = set.keys[k];
    std::vector<int32_t> order(key.dirty.begin(), key.dirty.end());
    std::sort(order.begin(), order.end());
    for (int32_t page : order) {
      EncodePage(key.pages.at(page), key.definition.length, bytes);
      if (!WriteAt(set.index_file, set.geometry.PageOffset(static_cast<int>(k), page), bytes.data(), bytes.size()))
        return false;
    }
    key.dirty.clear();
    for (const auto& [page, next] : key.freed) {
      uint8_t link[4];
      PutI32(link, next);
      if (!WriteAt(set.index_file, set.geometry.PageOffset(static_cast<int>(k), page), link, 4)) return false;
    }
    // From here AllocatePage reads these links from disk.
    key.freed.clear();
  }
  return true;
}

}  // namespace qo::store::isam
