// The caller text block: writing it and reading it line by line. Files, printers
// and the store are caller_text_io.cpp.
#include "callers/caller_text.h"

#include <algorithm>

#include "support/text.h"

namespace qo::callers {
namespace {

// Three blanks and the longest tag, SHOWHOMEPHONE, take 16 columns, so 9 blanks remain before the
// bracket.
constexpr size_t kTagColumn = 25;  // "[" stands in column 26

// CITY with the value YORK becomes three blanks, CITY, 18 blanks and [YORK]. SplitTagLine undoes
// exactly this.
void TagLine(std::string& out, std::string_view tag, std::string_view value) {
  out += support::PadRight("   " + std::string(tag), kTagColumn);
  out += '[';
  out += value;
  out += "]\r\n";
}
void TextLine(std::string& out, std::string_view tag, const std::string& value, size_t width) {
  TagLine(out, tag, support::PadRight(value, width));
}
// The width is that of the digits the reader allows: 60 in width 5 is written as [60   ], and the
// blanks are stripped on reading.
void NumberLine(std::string& out, std::string_view tag, int64_t value, size_t width) {
  TagLine(out, tag, support::PadRight(std::to_string(value), width));
}
void FlagLine(std::string& out, std::string_view tag, bool yes) { TagLine(out, tag, yes ? "Y" : "N"); }

// The reference number after the word is not looked at, so a block can be read whatever number it
// carries.
bool StartsWithBegin(std::string_view line) { return line.substr(0, 12) == "BEGIN-CALLER"; }

// A text value: cut to the field, then stripped unless nothing would remain.
void SetText(std::string& field, const std::string& value, size_t capacity) {
  // The cut comes before the stripping, so blanks left at the end by the cut go too. A value of
  // blanks alone is kept as it is.
  std::string cut = value.substr(0, std::min(value.size(), capacity));
  const std::string stripped = support::Trim(cut);
  field = stripped.empty() ? cut : stripped;
}

// At most five characters and nothing above 32767 get through, so the cast loses nothing: "40000"
// gives the fallback.
int16_t Number16(const std::string& value, int16_t fallback) {
  return static_cast<int16_t>(TextFormNumber(value, 5, "32767", fallback));
}
int32_t Number32(const std::string& value) {
  return static_cast<int32_t>(TextFormNumber(value, 10, "2147483647", 0));
}
// A date word: a number that does not fit 16 bits unsigned is stored as 0.
uint16_t DateWord(const std::string& value) {
  // Read with the wider limit because Number16 would refuse 32768 to 65535, which a date word can
  // hold. For example 65535 is kept and 70000 becomes 0.
  const int64_t n = TextFormNumber(value, 10, "2147483647", 0);
  return (n >= 0 && n <= 65535) ? static_cast<uint16_t>(n) : 0;
}

// The tag picks the field through tables of member pointers, one table for each type of value. A
// tag found nowhere changes nothing, so the field keeps what the fresh record gave it.
void ApplyTag(call::CallerRecord& r, const std::string& tag, const std::string& value) {
  struct TextTag {
    const char* tag;
    std::string call::CallerRecord::*field;
    size_t capacity;
  };
  // NAME is handled above and not listed here, because it alone has its inner blanks reduced.
  static const TextTag kTextTags[] = {
      {"HOMEPHONE", &call::CallerRecord::home_phone, call::kPhoneCapacity},
      {"WORKPHONE", &call::CallerRecord::work_phone, call::kPhoneCapacity},
      {"DATAPHONE", &call::CallerRecord::data_phone, call::kPhoneCapacity},
      {"BUSINESS", &call::CallerRecord::business, call::kBusinessCapacity},
      {"ADDRESS", &call::CallerRecord::address, call::kAddressCapacity},
      {"CITY", &call::CallerRecord::city, call::kCityCapacity},
      {"STATE", &call::CallerRecord::state, call::kStateCapacity},
      {"ZIP", &call::CallerRecord::zip, call::kZipCapacity},
      {"COUNTRY", &call::CallerRecord::country, call::kCountryCapacity},
      {"PASSWORD", &call::CallerRecord::password, call::kPasswordCapacity},
  };
  if (tag == "NAME") {
    // Blanks inside a name are reduced to one as the log-on reduces a typed name,
    // or the caller could never be found by the name key.
    SetText(r.name, value, call::kNameCapacity);
    if (!support::Trim(r.name).empty()) r.name = support::CollapseBlanks(r.name);
    return;
  }
  for (const TextTag& t : kTextTags) {
    if (tag == t.tag) {
      SetText(r.*t.field, value, t.capacity);
      return;
    }
  }
  struct FlagTag {
    const char* tag;
    bool call::CallerRecord::*field;
    const char* set_by;  // the value that sets the flag
  };
  // The record stores "hidden" while the text says "show", so N sets the first four flags,
  // matching the negation in CallerTextBlock. Any value but the listed one clears the flag.
  static const FlagTag kFlagTags[] = {
      {"SHOWADDRESS", &call::CallerRecord::address_hidden, "N"},
      {"SHOWHOMEPHONE", &call::CallerRecord::home_phone_hidden, "N"},
      {"SHOWWORKPHONE", &call::CallerRecord::work_phone_hidden, "N"},
      {"SHOWDATAPHONE", &call::CallerRecord::data_phone_hidden, "N"},
      {"ANSI", &call::CallerRecord::ansi, "Y"},
      {"EXPERT", &call::CallerRecord::expert, "Y"},
  };
  for (const FlagTag& t : kFlagTags) {
    if (tag == t.tag) {
      r.*t.field = value == t.set_by;
      return;
    }
  }
  struct Number16Tag {
    const char* tag;
    int16_t call::CallerRecord::*field;
    int16_t fallback;
  };
  // The fallback serves numbers that are too long or too large, not text that is no number:
  // ALLOWEDMINS gets 60 from "99999" but 0 from "ABC".
  static const Number16Tag kNumberTags[] = {
      {"SECURITY", &call::CallerRecord::security, -1},
      {"ALLOWEDMINS", &call::CallerRecord::allowed_minutes, 60},
      {"USEDMINS", &call::CallerRecord::used_minutes, 0},
      {"UPLOADS", &call::CallerRecord::uploads, 0},
      {"DOWNLOADS", &call::CallerRecord::downloads, 0},
      {"LOGONS", &call::CallerRecord::logons, 0},
      {"BADLOGONS", &call::CallerRecord::bad_logons, 0},
      {"PROTOCOL", &call::CallerRecord::protocol, 0},
  };
  for (const Number16Tag& t : kNumberTags) {
    if (tag == t.tag) {
      r.*t.field = Number16(value, t.fallback);
      return;
    }
  }
  if (tag == "LASTMSGREAD")
    r.last_msg_read = Number32(value);
  else if (tag == "USERFLAG")
    r.user_flag = Number32(value);
  else if (tag == "KEY")
    r.key_number = Number32(value);
  else if (tag == "DATEYEAR")
    r.last_on.year = DateWord(value);
  else if (tag == "DATEMONTH")
    r.last_on.month = DateWord(value);
  else if (tag == "DATEDAY")
    r.last_on.day = DateWord(value);
  else if (tag == "DATEHOUR")
    r.last_on.hour = DateWord(value);
  else if (tag == "DATEMIN")
    r.last_on.minute = DateWord(value);
  else if (tag == "DATESEC")
    r.last_on.second = DateWord(value);
}

// The block is marked closed before the sink is called. The sink is given reader.current, which
// the next BEGIN line resets.
void FinishBlock(CallerTextReader& reader, const CallerBlockSink& on_block) {
  call::CallerRecord& r = reader.current;
  // Filled in here and not while reading, because HOMEPHONE may stand after the other two in a
  // block. If it is blank as well, they stay blank.
  if (support::Trim(r.work_phone).empty()) r.work_phone = r.home_phone;
  if (support::Trim(r.data_phone).empty()) r.data_phone = r.home_phone;
  reader.in_block = false;
  on_block(r);
}

}  // namespace

// The tags must be spelled as ApplyTag knows them, but their order does not matter to the reader.
// The deleted flag, the status and the changed date are not written.
std::string CallerTextBlock(const call::CallerRecord& r, int32_t reference) {
  std::string out;
  out.reserve(1400);
  out += "BEGIN-CALLER-" + std::to_string(reference) + "\r\n";
  TextLine(out, "NAME", r.name, call::kNameCapacity);
  TextLine(out, "BUSINESS", r.business, call::kBusinessCapacity);
  TextLine(out, "ADDRESS", r.address, call::kAddressCapacity);
  TextLine(out, "CITY", r.city, call::kCityCapacity);
  TextLine(out, "STATE", r.state, call::kStateCapacity);
  TextLine(out, "ZIP", r.zip, call::kZipCapacity);
  TextLine(out, "COUNTRY", r.country, call::kCountryCapacity);
  FlagLine(out, "SHOWADDRESS", !r.address_hidden);
  TextLine(out, "HOMEPHONE", r.home_phone, call::kPhoneCapacity);
  FlagLine(out, "SHOWHOMEPHONE", !r.home_phone_hidden);
  TextLine(out, "WORKPHONE", r.work_phone, call::kPhoneCapacity);
  FlagLine(out, "SHOWWORKPHONE", !r.work_phone_hidden);
  TextLine(out, "DATAPHONE", r.data_phone, call::kPhoneCapacity);
  FlagLine(out, "SHOWDATAPHONE", !r.data_phone_hidden);
  TextLine(out, "PASSWORD", r.password, call::kPasswordCapacity);
  // Width 5 goes with the numbers read by Number16, width 10 with those read by Number32 or
  // DateWord.
  NumberLine(out, "SECURITY", r.security, 5);
  NumberLine(out, "ALLOWEDMINS", r.allowed_minutes, 5);
  NumberLine(out, "USEDMINS", r.used_minutes, 5);
  NumberLine(out, "UPLOADS", r.uploads, 5);
  NumberLine(out, "DOWNLOADS", r.downloads, 5);
  NumberLine(out, "LOGONS", r.logons, 5);
  NumberLine(out, "BADLOGONS", r.bad_logons, 5);
  NumberLine(out, "LASTMSGREAD", r.last_msg_read, 10);
  NumberLine(out, "USERFLAG", r.user_flag, 10);
  FlagLine(out, "ANSI", r.ansi);
  FlagLine(out, "EXPERT", r.expert);
  NumberLine(out, "PROTOCOL", r.protocol, 5);
  NumberLine(out, "DATEYEAR", r.last_on.year, 10);
  NumberLine(out, "DATEMONTH", r.last_on.month, 10);
  NumberLine(out, "DATEDAY", r.last_on.day, 10);
  NumberLine(out, "DATEHOUR", r.last_on.hour, 10);
  NumberLine(out, "DATEMIN", r.last_on.minute, 10);
  NumberLine(out, "DATESEC", r.last_on.second, 10);
  NumberLine(out, "KEY", r.key_number, 10);
  // The empty line after the block falls outside it, so the reader skips it.
  out += "END-CALLER\r\n\r\n";
  return out;
}

// Gives false, with both results untouched, when the line has no opening bracket.
bool SplitTagLine(std::string_view line, std::string* tag, std::string* value) {
  const size_t open = line.find('[');
  if (open == std::string_view::npos) return false;
  *tag = support::RemoveBlanks(line.substr(0, open));
  std::string_view rest = line.substr(open + 1);
  const size_t close = rest.find(']');
  // Without a closing bracket the value runs to the end of the line.
  if (close != std::string_view::npos) rest = rest.substr(0, close);
  // The padding goes, so [YORK   ] gives YORK. A value of blanks alone keeps them, so that SetText
  // still sees a blank value and not an empty one.
  const std::string stripped = support::Trim(rest);
  *value = stripped.empty() ? std::string(rest) : stripped;
  return true;
}

int64_t TextFormNumber(std::string_view value, size_t digits, std::string_view highest, int64_t fallback) {
  if (value.size() > digits) return fallback;
  // Comparing as text is enough because both have the same length: "40000" is above "32767".
  // Shorter values need no test, having fewer digits than the highest.
  if (value.size() == digits && value > highest) return fallback;
  size_t at = value.find_first_not_of(' ');
  if (at == std::string_view::npos) return 0;
  bool negative = false;
  // Either sign is stepped over, but only a minus makes the result negative.
  if (value[at] == '-' || value[at] == '+') negative = value[at++] == '-';
  if (at >= value.size()) return 0;
  int64_t n = 0;
  for (; at < value.size(); ++at) {
    // One character that is no digit makes the whole value 0, even a blank after the number, so
    // values must be stripped before they come here, as SplitTagLine does.
    if (value[at] < '0' || value[at] > '9') return 0;
    n = n * 10 + (value[at] - '0');
  }
  return negative ? -n : n;
}

void FeedCallerTextLine(CallerTextReader& reader, std::string_view raw_line, const CallerBlockSink& on_block) {
  // The whole line is put in upper case, values included, so names and passwords arrive in upper
  // case and tags match however they were typed.
  const std::string line = support::Trim(support::UpperText(raw_line.substr(0, support::kUpperTextMax)));
  if (StartsWithBegin(line)) {
    // A block that was never ended is finished by the next one's start.
    if (reader.in_block) FinishBlock(reader, on_block);
    // Starting from the fresh record gives absent tags its values and keeps anything of the
    // previous caller from carrying over.
    reader.current = reader.fresh;
    reader.in_block = true;
    return;
  }
  // Text before, between and after blocks is ignored.
  if (!reader.in_block) return;
  if (line == "END-CALLER") {
    FinishBlock(reader, on_block);
    return;
  }
  std::string tag;
  std::string value;
  // Lines without a bracket are passed over and the block goes on.
  if (SplitTagLine(line, &tag, &value)) ApplyTag(reader.current, tag, value);
}

// To be called after the last line, or a final block without END-CALLER would be lost. A second
// call does nothing, since the block is closed by then.
void FinishCallerText(CallerTextReader& reader, const CallerBlockSink& on_block) {
  if (reader.in_block) FinishBlock(reader, on_block);
}

}  // namespace qo::callers
