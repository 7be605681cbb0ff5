// The look-alike name test over the caller file's name key.
#include "callers/look_alike.h"

#include <array>

#include "callers/caller_store.h"

namespace qo::callers {
namespace {

// CP437 128..165 as the plain letter each accented one shows; 0 where none.
constexpr std::array<char, 38> kPlainOf = {'C', 'U', 'E', 'A', 'A', 'A', 'A', 'C', 'E', 'E', 'E', 'I', 'I',
                                           'I', 'A', 'A', 'E', 0,   0,   'O', 'O', 'O', 'U', 'U', 'Y', 'O',
                                           'U', 0,   0,   0,   0,   0,   'A', 'I', 'O', 'U', 'N', 'N'};

char Reads(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 128 && c <= 165) return kPlainOf[c - 128] ? kPlainOf[c - 128] : static_cast<char>(c);
  switch (c) {
    case '0': return 'O';
    case '1':
    case '|':
    case '!': return 'I';
    case '5':
    case '$': return 'S';
    case '8': return 'B';
    case '2': return 'Z';
    case ' ':
    case '.':
    case '_':
    case '-':
    case '\t': return 0;
    default: return static_cast<char>(c);
  }
}

}  // namespace

std::string NameSkeleton(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    if (const char r = Reads(c)) out.push_back(r);
  }
  return out;
}

bool NameLookAlikeTaken(std::string_view name, std::string_view reserved_1, std::string_view reserved_2,
                        std::string_view reserved_3, std::string* match) {
  // The name key puts the last name first; the skeleton of a key and of the key
  // of the typed name compare the same way whatever the order of the words.
  const std::string wanted = NameSkeleton(StoredNameKey(name));
  if (wanted.empty()) return false;
  for (std::string_view reserved : {reserved_1, reserved_2, reserved_3}) {
    if (!reserved.empty() && NameSkeleton(StoredNameKey(reserved)) == wanted) {
      *match = std::string(reserved);
      return true;
    }
  }
  int32_t reference = 0;
  std::string key;
  if (!UsrClearKey(1)) return false;
  while (UsrNextKey(1, &reference, &key)) {
    if (NameSkeleton(key) == wanted) {
      *match = key;
      return true;
    }
  }
  return false;
}

}  // namespace qo::callers
