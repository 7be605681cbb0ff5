// Shared pieces of the keyed record service tests: the caller and message file set
// layouts, small records that carry their own key texts, and file byte helpers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/keyed_store.h"

namespace qo::store::test {

// The caller file set: record 312 bytes, six keys (name, last-on, state, uploads,
// downloads, logons).
inline constexpr int32_t kCallerRecord = 312;
inline const std::array<KeyDefinition, 6> kCallerKeys = {
    {{25, false}, {20, true}, {18, true}, {10, true}, {10, true}, {10, true}}};
// The message file set: record 2170 bytes, two unique keys.
inline constexpr int32_t kMessageRecord = 2170;
inline const std::array<KeyDefinition, 2> kMessageKeys = {{{10, false}, {15, false}}};

// A test record keeps key k's text at offset 4 + 31 * (k - 1) (length byte first),
// so a key builder can read it back after a rebuild renumbers the slots.
inline std::vector<uint8_t> TextRecord(int32_t length, const std::vector<std::string>& texts) {
  std::vector<uint8_t> record(static_cast<size_t>(length), 0);
  for (size_t k = 0; k < texts.size(); ++k) {
    const size_t at = 4 + 31 * k;
    const size_t n = std::min<size_t>(texts[k].size(), 30);
    if (at + 1 + n > record.size()) break;
    record[at] = static_cast<uint8_t>(n);
    std::copy(texts[k].begin(), texts[k].begin() + static_cast<std::ptrdiff_t>(n),
              record.begin() + static_cast<std::ptrdiff_t>(at + 1));
  }
  return record;
}

inline std::string TextOf(std::span<const uint8_t> record, int key_number) {
  const size_t at = 4 + 31 * static_cast<size_t>(key_number - 1);
  if (at >= record.size()) return {};
  const size_t n = std::min<size_t>(record[at], record.size() - at - 1);
  return std::string(reinterpret_cast<const char*>(record.data()) + at + 1, n);
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline int32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<int32_t>(bytes.at(at) | (bytes.at(at + 1) << 8) | (bytes.at(at + 2) << 16) |
                              (static_cast<uint32_t>(bytes.at(at + 3)) << 24));
}

inline void SetLe32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

inline std::string Problems(const CheckReport& report) {
  std::string all;
  for (const std::string& p : report.problems) all += p + "\n";
  return all;
}

}  // namespace qo::store::test
