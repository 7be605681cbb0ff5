// Encode and decode of the keyed file layout (headers, pages, items) and the page
// geometry of a file set. Pure byte work; validation of what a page may hold.
#include "store/isam_layout.h"

#include <algorithm>

namespace qo::store::isam {

// Fills bytes 0 to 20, so out must have room for 21. Byte 20 is written as zero and
// DecodeDataHeader doesn't read it back.
void EncodeDataHeader(const DataHeader& h, uint8_t* out) {
  PutI32(out + 0, h.first_free);
  PutI32(out + 4, h.free_count);
  PutI32(out + 8, h.slots);
  PutI32(out + 12, h.record_length);
  PutI32(out + 16, h.key_count);
  out[20] = 0;
}

DataHeader DecodeDataHeader(const uint8_t* in) {
  DataHeader h;
  h.first_free = GetI32(in + 0);
  h.free_count = GetI32(in + 4);
  h.slots = GetI32(in + 8);
  h.record_length = GetI32(in + 12);
  h.key_count = GetI32(in + 16);
  return h;
}

void EncodeKeyHeader(const KeyHeader& h, uint8_t* out) {
  PutI32(out + 0, h.first_free);
  PutI32(out + 4, h.free_count);
  PutI32(out + 8, h.pages);
  PutI32(out + 12, h.page_size);
  PutI32(out + 16, h.root);
  out[20] = h.duplicates ? 1 : 0;
  out[21] = h.state;
  PutI32(out + 22, static_cast<int32_t>(h.change_count));
}

// Takes the fields as they stand, with no range checks, so a damaged header decodes without
// complaint and the caller has to judge the values.
KeyHeader DecodeKeyHeader(const uint8_t* in) {
  KeyHeader h;
  h.first_free = GetI32(in + 0);
  h.free_count = GetI32(in + 4);
  h.pages = GetI32(in + 8);
  h.page_size = GetI32(in + 12);
  h.root = GetI32(in + 16);
  h.duplicates = in[20] != 0;
  h.state = in[21];
  h.change_count = static_cast<uint32_t>(GetI32(in + 22));
  return h;
}

// Orders by unsigned byte value, and a text that is a prefix of another sorts first: "AB" comes
// before "ABC". The n > 0 test keeps memcmp away from the possibly null data of an empty view.
int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    if (int c = std::memcmp(a.data(), b.data(), n)) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Without duplicates the reference is ignored, so two items with the same text are equal whatever
// records they refer to. With duplicates the reference breaks the tie.
int CompareItems(const Item& a, const Item& b, bool duplicates) {
  if (int c = CompareText(a.Text(), b.Text())) return c;
  if (!duplicates || a.reference == b.reference) return 0;
  return a.reference < b.reference ? -1 : 1;
}

// Text longer than the key is cut, not refused: "ABCDE" with key length 3 becomes "ABC" with
// length 3.
Item MakeItem(std::string_view text, int32_t reference, int key_length) {
  Item item;
  item.reference = reference;
  const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(key_length));
  item.length = static_cast<uint8_t>(n);
  if (n > 0) std::memcpy(item.text.data(), text.data(), n);
  return item;
}

// The output covers just the items in use, so it can be shorter than the full page. Each item
// takes 4 + 4 + 1 bytes plus the whole key length, 19 for a key of 10, however short its text is.
void EncodePage(const Page& page, int key_length, std::vector<uint8_t>& out) {
  const size_t item_size = static_cast<size_t>(ItemSize(key_length));
  out.assign(kPageHeaderSize + page.items.size() * item_size, 0);
  PutU16(out.data(), static_cast<uint16_t>(page.items.size()));
  PutI32(out.data() + 2, page.below);
  uint8_t* p = out.data() + kPageHeaderSize;
  for (const Item& item : page.items) {
    PutI32(p, item.reference);
    PutI32(p + 4, item.below);
    p[8] = item.length;
    std::memcpy(p + 9, item.text.data(), static_cast<size_t>(key_length));
    p += item_size;
  }
}

// On false the page may already be partly overwritten, so its contents must not be used.
bool DecodePage(std::span<const uint8_t> bytes, int key_length, Page& page) {
  if (bytes.size() < static_cast<size_t>(kPageHeaderSize)) return false;
  const int count = GetU16(bytes.data());
  const size_t item_size = static_cast<size_t>(ItemSize(key_length));
  // Checked before any item is read, so a damaged count can't carry the loop past the end of
  // bytes.
  if (count > kItemsPerPage || kPageHeaderSize + count * item_size > bytes.size()) return false;
  page.below = GetI32(bytes.data() + 2);
  page.items.resize(static_cast<size_t>(count));
  const uint8_t* p = bytes.data() + kPageHeaderSize;
  for (Item& item : page.items) {
    item.reference = GetI32(p);
    item.below = GetI32(p + 4);
    item.length = p[8];
    if (item.length > key_length) return false;
    // A reused page keeps its old items through resize, so leftover text is cleared first.
    item.text.fill(0);
    std::memcpy(item.text.data(), p + 9, item.length);
    p += item_size;
  }
  return true;
}

Geometry MakeGeometry(std::span<const int> key_lengths) {
  Geometry g;
  for (int length : key_lengths) {
    g.key_lengths.push_back(length);
    g.page_sizes.push_back(PageSize(length));
    // The offset is taken before this key's size is added: after a 100-byte page, the next key's
    // page starts 100 bytes further on.
    g.offsets_in_group.push_back(g.group_size);
    g.group_size += PageSize(length);
  }
  return g;
}

// Inverts PageSize by trying lengths 1 to 30; 0 means no length gives this size.
int KeyLengthForPageSize(int32_t page_size) {
  for (int length = 1; length <= 30; ++length)
    if (PageSize(length) == page_size) return length;
  return 0;
}

}  // namespace qo::store::isam
