// Fuzz target: a modem's answer (any bytes) split into lines and matched against the
// result table; the split keeps its limits and a match is a table entry or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/settings.h"
#include "node/modem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qo::node::ResultTable table = qo::node::BuildResultTable(qo::config::DefaultSettings("."));
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const auto lines = qo::node::SplitModemAnswer(answer);
  if (lines.size() > 5) std::abort();
  for (const auto& line : lines) {
    if (line.empty() || line.size() > 80) std::abort();
    for (char c : line)
      if ((static_cast<unsigned char>(c) & 0x80) || c == '\r' || c == '\n') std::abort();
  }
  const int entry = qo::node::MatchEntry(table, lines);
  if (entry < -1 || entry >= qo::node::kResultEntries) std::abort();
  return 0;
}
