// The on-disk layout of a keyed file set: the data file's header slot, the index
// file's page groups, key headers, pages and items, with explicit little-endian
// encode/decode. Nothing here does I/O; the cache and the checker build on it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/byte_fields.h"

namespace qo::store::isam {

// ---- Data file --------------------------------------------------------------------
// A row of slots of one record length; slot n starts at n * record length.
// Slot 0, the header slot:
//   OFFSET SIZE DESCRIPTION
//   0      4    first free slot, -1 when none
//   4      4    number of free slots
//   8      4    slots after the header: highest slot given out, free ones included
//   12     4    record length
//   16     4    number of keys
//   20     1    0
//   21..   -    zero in a new file, never touched here (the message set keeps its
//               numbering at 66 and 70); bytes 0..65 belong to the service
// Slots 1..: a record in use starts with four 0 bytes; a free slot holds the next
// free slot (-1 at the end of the chain) in its first four bytes, never 0.
inline constexpr int kDataHeaderSize = 21;
inline constexpr int kServiceHeaderBytes = 66;
inline constexpr int32_t kMinRecordLength = 21;
inline constexpr int32_t kMaxRecordLength = 65535;

struct DataHeader {
  int32_t first_free = -1;
  int32_t free_count = 0;
  int32_t slots = 0;
  int32_t record_length = 0;
  int32_t key_count = 0;
};
void EncodeDataHeader(const DataHeader& h, uint8_t* out);  // kDataHeaderSize bytes
DataHeader DecodeDataHeader(const uint8_t* in);

// ---- Index file -------------------------------------------------------------------
// A row of page groups of G = P1 + ... + Pn bytes; within a group the page of key 1
// comes first. Page p of key k starts at p * G + P1 + ... + P(k-1). Group 0 holds the
// key headers; index pages are numbered from 1. Pk = 6 + 62 * (Lk + 9).
//
// Key header, the first 26 bytes of page 0 of key k (the rest of the page is zero):
//   OFFSET SIZE DESCRIPTION
//   0      4    first free page, -1 when none
//   4      4    number of free pages
//   8      4    pages given out: highest page number so far, free ones included
//   12     4    page size Pk
//   16     4    root page, 0 while the index is empty
//   20     1    1 when the key allows duplicates
//   21     1    key 1 only: write state, 0 clean, 1 a writer is changing the set,
//               2 a rebuild is writing it (see keyed_store.cpp); 0 for other keys
//   22     4    key 1 only: change count, one up for every finished write session
//
// Index page p >= 1:
//   OFFSET SIZE          DESCRIPTION
//   0      2             number of items m, 0..62
//   2      4             page below the first item (keys smaller than item 1); 0: leaf
//   6      m * (Lk + 9)  the items in ascending key order
// Item:
//   0      4             data reference (slot number)
//   4      4             page below this item (keys between it and the next); 0: leaf
//   8      Lk + 1        key: length byte, then Lk positions (unused positions 0)
// A page is stored as its first 6 + m * (Lk + 9) bytes; the bytes behind keep what
// they held. A free page holds the next free page (-1 at the end) in its first 4 bytes.
inline constexpr int kItemsPerPage = 62;
inline constexpr int kMinItems = 31;  // every page but the root holds at least this many
inline constexpr int kKeyHeaderSize = 26;
inline constexpr int kPageHeaderSize = 6;
inline constexpr int kMaxTreeDepth = 24;  // 31-way fan-out: far beyond any real height

inline constexpr uint8_t kStateClean = 0;
inline constexpr uint8_t kStateWriting = 1;
inline constexpr uint8_t kStateRebuilding = 2;

constexpr int32_t ItemSize(int key_length) { return key_length + 9; }
constexpr int32_t PageSize(int key_length) { return kPageHeaderSize + kItemsPerPage * ItemSize(key_length); }
static_assert(PageSize(25) == 2114 && PageSize(20) == 1804 && PageSize(18) == 1680);
static_assert(PageSize(10) == 1184 && PageSize(15) == 1494);

struct KeyHeader {
  int32_t first_free = -1;
  int32_t free_count = 0;
  int32_t pages = 0;
  int32_t page_size = 0;
  int32_t root = 0;
  bool duplicates = false;
  uint8_t state = kStateClean;
  uint32_t change_count = 0;
};
void EncodeKeyHeader(const KeyHeader& h, uint8_t* out);  // kKeyHeaderSize bytes
KeyHeader DecodeKeyHeader(const uint8_t* in);

struct Item {
  int32_t reference = 0;
  int32_t below = 0;
  uint8_t length = 0;
  std::array<uint8_t, 30> text{};
  std::string_view Text() const { return {reinterpret_cast<const char*>(text.data()), length}; }
};

struct Page {
  int32_t below = 0;  // page below the first item
  std::vector<Item> items;
  bool IsLeaf() const { return below == 0; }
};

// Key order: unsigned bytes, a prefix first; with duplicates, then the reference.
int CompareText(std::string_view a, std::string_view b);
int CompareItems(const Item& a, const Item& b, bool duplicates);
Item MakeItem(std::string_view text, int32_t reference, int key_length);

// Stored bytes of a page: 6 + m * (L + 9).
void EncodePage(const Page& page, int key_length, std::vector<uint8_t>& out);
// Checks what a page may hold: m <= 62, every length byte <= L. False on damage.
[[nodiscard]] bool DecodePage(std::span<const uint8_t> bytes, int key_length, Page& page);

// Where each key's pages sit in a group.
struct Geometry {
  std::vector<int> key_lengths;
  std::vector<int32_t> page_sizes;
  std::vector<int64_t> offsets_in_group;
  int64_t group_size = 0;
  int64_t PageOffset(int key_index, int32_t page) const {
    return page * group_size + offsets_in_group[static_cast<size_t>(key_index)];
  }
};
Geometry MakeGeometry(std::span<const int> key_lengths);
// Key length from a page size; 0 when the size fits no length 1..30.
int KeyLengthForPageSize(int32_t page_size);

}  // namespace qo::store::isam
