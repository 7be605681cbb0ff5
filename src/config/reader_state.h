// Private to the configuration reader: the state of one reading pass and the
// keyword table that applies one line to the settings record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/reader.h"
#include "config/settings.h"

namespace qo::config {

// One configuration line after splitting at the first "=".
struct ConfigLine {
  int number = 0;       // 1-based
  std::string keyword;  // upper case, trimmed
  std::string upper;    // value from the upper-case copy (cut to 80 with the keyword), trimmed
  std::string raw;      // value as typed (line cut to 255), trimmed
};

struct ReadState {
  Settings* settings = nullptr;
  const ReadRequest* request = nullptr;
  // Set by the line that ends reading (it is still applied to its end).
  bool stop = false;
  // The first bad value.
  bool bad_value = false;
  std::string bad_keyword;
  int bad_line = 0;
  size_t bad_over = 0;  // characters over the maximum; 0 for any other bad value
  int tab_line = 0;
  size_t init_string_over = 0;                       // an INITSTRING longer than 40 characters
  ConfigError directory_error = ConfigError::kNone;  // DATAPATH / TEMPDIR refused
  int init_strings_read = 0;
  int co_sysops_read = 0;
  int conference_lines = 0;
  // Lines whose keyword the node does not know (they are skipped): "BBSNAM= in line 3".
  std::vector<std::string> unknown_keywords;
};

// Records a bad value of `line` (the first one only) and ends reading after it.
void MarkBad(ReadState& state, const ConfigLine& line, size_t over = 0);

// Applies one line whose keyword is in the table; unknown keywords are ignored.
void ApplyKeyword(ReadState& state, const ConfigLine& line);

// The runs after reading: TEMPDIR, the default conference, direct video, the port.
void FinishReading(ReadState& state);

// The checks after reading, in order; the first that applies.
ConfigResult RunChecks(const ReadState& state, bool file_opened, int open_error);

// The message and result of `error` for a refused configuration.
ConfigResult Refuse(ConfigError error, std::string message);

}  // namespace qo::config
