// The configuration line reader: splits the file into lines, each line into keyword,
// upper-case value and typed value, applies it through the keyword table, and runs
// the steps after reading. The checks are in checks.cpp.
#include "config/reader.h"

#include <cerrno>
#include <cstdio>

#include "config/reader_state.h"
#include "config/value_parsers.h"
#include "platform/files.h"
#include "platform/path_resolve.h"
#include "support/text.h"

namespace qo::config {

namespace {

constexpr size_t kMaxLineLength = 255;

// Splits one line (without its line end, at most 255 characters) and applies it.
void ReadLine(ReadState& state, int number, std::string_view text) {
  if (text.find('\t') != std::string_view::npos && state.tab_line == 0) {
    state.tab_line = number;
    state.stop = true;
  }
  const std::string upper_copy = support::UpperText(text);
  const size_t equals = upper_copy.find('=');
  if (equals == std::string::npos) return;  // no keyword: ignored
  ConfigLine line;
  line.number = number;
  line.keyword = support::Trim(upper_copy.substr(0, equals));
  line.upper = support::Trim(upper_copy.substr(equals + 1));
  line.raw = support::Trim(text.substr(equals + 1));
  ApplyKeyword(state, line);
}

// Cuts bytes into lines as they arrive: a line ends at CR LF, LF or a lone CR, and
// keeps at most 255 characters (the rest of a longer line is dropped). A Ctrl-Z
// ends the file, as it does for DOS text files; a UTF-8 byte-order mark that a
// Linux or Windows editor put at the very start is skipped.
struct LineSplitter {
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  static constexpr char kEndOfFile = '\x1A';

  std::string line;
  bool after_cr = false;    // the last byte was a CR (an LF right after it is skipped)
  bool line_open = false;   // bytes of an unfinished line have arrived
  bool ended = false;       // a Ctrl-Z was read: the rest is not part of the file
  size_t mark_seen = 0;     // leading bytes that matched the byte-order mark so far
  bool past_start = false;  // the start of the file has been seen
  int number = 0;

  // Calls emit(number, text) for each finished line; stops when `stop` turns true.
  template <typename Emit>
  void Feed(std::string_view bytes, const bool& stop, Emit emit) {
    for (char c : bytes) {
      if (stop || ended) return;
      if (!past_start) {
        if (c == kByteOrderMark[mark_seen]) {
          if (++mark_seen == kByteOrderMark.size()) past_start = true;
          continue;
        }
        past_start = true;
        for (size_t i = 0; i < mark_seen; ++i) Take(kByteOrderMark[i], emit);  // not a mark
      }
      if (c == kEndOfFile) {
        Finish(stop, emit);
        ended = true;
        return;
      }
      Take(c, emit);
    }
  }

  template <typename Emit>
  void Finish(const bool& stop, Emit emit) {
    if (!past_start) {
      past_start = true;
      for (size_t i = 0; i < mark_seen; ++i) Take(kByteOrderMark[i], emit);
    }
    if (line_open && !stop && !ended) emit(++number, std::string_view(line));
    line.clear();
    line_open = false;
  }

 private:
  template <typename Emit>
  void Take(char c, Emit& emit) {
    if (c == '\n' && after_cr) {
      after_cr = false;
      return;
    }
    after_cr = c == '\r';
    if (c == '\n' || c == '\r') {
      emit(++number, std::string_view(line));
      line.clear();
      line_open = false;
      return;
    }
    line_open = true;
    if (line.size() < kMaxLineLength) line.push_back(c);
  }
};

// Equal as directories: "\\" and "/" alike, letter case ignored, no trailing separator.
bool SameDirectory(std::string_view a, std::string_view b) {
  auto normal = [](std::string_view path) {
    std::string out(path);
    for (char& c : out) c = c == '\\' ? '/' : c;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
  };
  return platform::SameNameIgnoringCase(normal(a), normal(b));
}

// Resets `settings`, lets `source` feed the file's bytes (it returns false when the
// file could not be opened or read, with its error number), and applies the steps
// after reading and the checks.
template <typename Source>
ConfigResult Read(const ReadRequest& request, Settings& settings, Source source) {
  settings = DefaultSettings(request.start_directory);
  ReadState state;
  state.settings = &settings;
  state.request = &request;
  LineSplitter splitter;
  auto emit = [&state](int number, std::string_view text) { ReadLine(state, number, text); };
  auto feed = [&](std::string_view bytes) {
    splitter.Feed(bytes, state.stop, emit);
    return !state.stop;
  };
  int open_error = 0;
  const bool file_opened = source(feed, open_error);
  if (file_opened) splitter.Finish(state.stop, emit);
  if (state.directory_error == ConfigError::kBadDataPath) {
    return Refuse(state.directory_error, "* Bad DATAPATH parameter in .CNF *\r\n\r\n");
  }
  if (state.directory_error == ConfigError::kBadTempDir) {
    return Refuse(state.directory_error, "* Bad TEMPDIR parameter in .CNF *\r\n");
  }
  FinishReading(state);
  ConfigResult result = request.run_checks ? RunChecks(state, file_opened, open_error) : ConfigResult{};
  result.unknown_keywords = std::move(state.unknown_keywords);
  return result;
}

}  // namespace

void MarkBad(ReadState& state, const ConfigLine& line, size_t over) {
  state.stop = true;
  if (state.bad_value) return;
  state.bad_value = true;
  state.bad_keyword = line.keyword;
  state.bad_line = line.number;
  state.bad_over = over;
}

void FinishReading(ReadState& state) {
  Settings& s = *state.settings;
  if (SameDirectory(s.temp_dir, state.request->start_directory)) {
    s.temp_dir = s.data_path;
  }
  if (state.conference_lines == 0) s.conferences.count = 1;
  s.direct_video = !s.bios;
  const size_t port = static_cast<size_t>(s.port >= 1 && s.port <= kPortCount ? s.port - 1 : 0);
  s.port_base = s.com_base[port];
  s.port_irq = s.com_irq[port];
  s.port_int = s.com_int[port];
}

ConfigResult ReadConfigurationText(std::string_view content, const ReadRequest& request, Settings& settings) {
  return Read(request, settings, [content](auto& feed, int&) {
    feed(content);
    return true;
  });
}

ConfigResult ReadConfiguration(const ReadRequest& request, Settings& settings) {
  return Read(request, settings, [&request](auto& feed, int& error) {
    // Read in parts through the files service; a file that opens but cannot be
    // read (a directory) counts as not opened.
    constexpr size_t kPart = 16384;
    std::string part;
    uint64_t offset = 0;
    for (bool more = true; more; offset += part.size()) {
      error = platform::CurrentFiles().ReadPart(request.file_path, offset, kPart, &part);
      if (error) return false;
      if (part.empty()) break;
      more = feed(std::string_view(part));
    }
    return true;
  });
}

std::string ConfigurationPath(const std::string& start_directory) {
  if (start_directory.empty()) return "QUILLOAK.CNF";
  if (start_directory.back() == '/') return start_directory + "QUILLOAK.CNF";
  return start_directory + "/QUILLOAK.CNF";
}

}  // namespace qo::config
