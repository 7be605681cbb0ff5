// The CP437 glyph table and its reverse; the reverse is a sorted copy searched by
// halves, built once on first use.
#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qo::platform {
namespace {

// clang-format off
constexpr std::array<char32_t, 256> kGlyphs = {
  0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
  0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
  0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
  0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
  0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
  0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
  0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
  0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
  0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
  0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
  0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
  0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
  0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
  0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
  0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
  0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
  0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
  0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
  0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
  0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
  0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
  0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
  0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
  0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
  0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
  0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
  0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
  0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
  0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
  0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
  0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
  0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

struct Utf8Form {
  // Number of bytes in use, 1 to 3 once MakeUtf8Forms has filled the entry.
  uint8_t length = 0;
  // Not zero-terminated: a three-byte glyph fills the array, so the length must go along with it.
  char bytes[3] = {};
};

// Encodes the glyph table at compile time, so that drawing a cell needs a lookup and no encoding.
// Byte 0x80 is U+00C7 and becomes C3 87; byte 0xDB is U+2588 and becomes E2 96 88.
constexpr std::array<Utf8Form, 256> MakeUtf8Forms() {
  std::array<Utf8Form, 256> forms{};
  for (size_t i = 0; i < 256; ++i) {
    const char32_t cp = kGlyphs[i];
    Utf8Form& f = forms[i];
    if (cp < 0x80) {
      f.length = 1;
      f.bytes[0] = static_cast<char>(cp);
    } else if (cp < 0x800) {
      f.length = 2;
      f.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
      f.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {  // every glyph of the code page lies below U+10000
      f.length = 3;
      f.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
      f.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      f.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return forms;
}

constexpr std::array<Utf8Form, 256> kUtf8Forms = MakeUtf8Forms();

using Reverse = std::array<std::pair<char32_t, uint8_t>, 256>;

// The table is sorted by code point, as the binary search in UnicodeToCp437 needs. The static
// local is built by the first call and shared by later ones.
const Reverse& ReverseTable() {
  static const Reverse table = [] {
    Reverse t{};
    for (int i = 0; i < 256; ++i) t[i] = {kGlyphs[i], static_cast<uint8_t>(i)};
    // 0x00 and 0x20 share the blank; sorting by (code point, byte) puts 0x00 first,
    // so it is dropped from the search by giving it a code point nothing asks for.
    t[0].first = 0xFFFFFFFF;
    // The changed entry for byte 0x00 sorts to the very end, which leaves byte 0x20 as the one
    // match for U+0020.
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t ch) { return kGlyphs[ch]; }

// Gives the CP437 byte or -1 when the code page has no such glyph: U+2588 gives 0xDB, U+20AC gives
// -1. Control characters give -1 as well, since bytes 0x01 to 0x1F stand for pictures in the
// table.
int UnicodeToCp437(char32_t cp) {
  // Printable ASCII maps to itself and skips the search. 0x7F is left out because that byte shows
  // U+2302 in this code page.
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  const Reverse& t = ReverseTable();
  // Byte 0 is the smallest second member, so the search lands on the first pair with this code
  // point, if there is one.
  auto it = std::lower_bound(t.begin(), t.end(), std::pair<char32_t, uint8_t>{cp, 0});
  if (it == t.end() || it->first != cp) return -1;
  return it->second;
}

// Picks the shortest form by range; U+1F600 becomes F0 9F 98 80. The value is not checked, so
// surrogates and numbers above 0x10FFFF must be kept out by the caller.
void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Control bytes are turned into their glyphs too: 0x0A becomes U+25D9, not a line break. Text with
// line ends must be split before it comes here.
std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  // A lower bound only, since a glyph may take up to three bytes; the string grows when it must.
  out.reserve(bytes.size());
  for (char c : bytes) AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)), out);
  return out;
}

// The view points into the constant table, so it stays valid for the whole run of the program.
std::string_view Cp437GlyphUtf8(uint8_t ch) {
  const Utf8Form& f = kUtf8Forms[ch];
  return {f.bytes, f.length};
}

// Takes one byte at a time and keeps an unfinished sequence in d between calls, so input may be
// split anywhere. E2 and 96 return kMore with partial at 0x02 and then 0x96; 88 completes 0x2588.
// The output is written only with kCharacter.
Utf8Result DecodeUtf8Byte(Utf8Decoder& d, uint8_t byte, char32_t* cp) {
  const bool continuation = (byte & 0xC0) == 0x80;
  if (d.missing > 0) {
    if (!continuation) {
      d = Utf8Decoder{};
      // The unfinished sequence is dropped, but the byte that broke it has not been decoded; the
      // caller must pass it in again, now to a reset decoder, or lose a good character.
      return Utf8Result::kBrokenAgain;
    }
    d.partial = (d.partial << 6) | (byte & 0x3F);
    if (--d.missing > 0) return Utf8Result::kMore;
    const char32_t got = d.partial;
    // Copied out before the reset, which clears the limit that the next check needs.
    const char32_t lowest = d.lowest;
    d = Utf8Decoder{};
    // Refuses what the lead byte alone cannot rule out: overlong forms such as E0 80 80, which
    // gives 0 where at least 0x800 is due, surrogates, and F4 90 80 80, which gives 0x110000.
    if (got < lowest || got > 0x10FFFF || (got >= 0xD800 && got <= 0xDFFF)) return Utf8Result::kBroken;
    *cp = got;
    return Utf8Result::kCharacter;
  }
  if (byte < 0x80) {
    *cp = byte;
    return Utf8Result::kCharacter;
  }
  // Starts at C2 because C0 and C1 could only begin overlong forms of ASCII. Each branch stores
  // the lead's payload bits, the smallest value allowed for that length and the number of bytes
  // still to come.
  if (byte >= 0xC2 && byte <= 0xDF) {
    d = {static_cast<char32_t>(byte & 0x1F), 0x80, 1};
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    d = {static_cast<char32_t>(byte & 0x0F), 0x800, 2};
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    d = {static_cast<char32_t>(byte & 0x07), 0x10000, 3};
  } else {
    return Utf8Result::kBroken;  // a stray continuation byte or a lead byte UTF-8 never uses
  }
  return Utf8Result::kMore;
}

}  // namespace qo::platform
