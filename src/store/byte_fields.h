// Fields of the system's fixed byte layouts: little-endian 16- and 32-bit numbers
// and short texts (a length byte, then the characters). Every record and file
// layout (index pages, caller and message records, exchange records) uses these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qo::store {

inline uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
inline int16_t GetI16(const uint8_t* at) { return static_cast<int16_t>(GetU16(at)); }
inline int32_t GetI32(const uint8_t* at) {
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
                              (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24));
}

inline void PutU16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutI16(uint8_t* at, int16_t v) { PutU16(at, static_cast<uint16_t>(v)); }
inline void PutI32(uint8_t* at, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
  at[2] = static_cast<uint8_t>(v >> 16);
  at[3] = static_cast<uint8_t>(v >> 24);
}

// A text of `capacity` characters in capacity + 1 bytes; a longer text is cut.
// The positions past its length are left as they were.
inline void PutText(uint8_t* at, size_t capacity, std::string_view text) {
  const size_t n = text.size() < capacity ? text.size() : capacity;
  at[0] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) at[1 + i] = static_cast<uint8_t>(text[i]);
}
// False when the length byte claims more than the field holds (the text is cut to it).
inline bool GetText(const uint8_t* at, size_t capacity, std::string& text) {
  const size_t n = at[0] <= capacity ? at[0] : capacity;
  text.assign(reinterpret_cast<const char*>(at + 1), n);
  return at[0] <= capacity;
}

}  // namespace qo::store
