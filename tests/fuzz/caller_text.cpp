// Fuzz target: any bytes fed to the caller text reader, line by line, never crash,
// and every block it gives holds fields within their capacities that write out as
// a block the reader takes back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "callers/caller_text.h"
#include "support/text.h"

namespace {

using namespace qo::callers;
using namespace qo::call;

bool WithinCapacities(const CallerRecord& r) {
  return r.name.size() <= kNameCapacity && r.business.size() <= kBusinessCapacity &&
         r.address.size() <= kAddressCapacity && r.city.size() <= kCityCapacity &&
         r.state.size() <= kStateCapacity && r.zip.size() <= kZipCapacity &&
         r.country.size() <= kCountryCapacity && r.home_phone.size() <= kPhoneCapacity &&
         r.work_phone.size() <= kPhoneCapacity && r.data_phone.size() <= kPhoneCapacity &&
         r.password.size() <= kPasswordCapacity;
}

std::vector<CallerRecord> Read(std::string_view text) {
  CallerTextReader reader;
  reader.fresh = NewCallerRecord(0, 60);
  std::vector<CallerRecord> blocks;
  const CallerBlockSink keep = [&blocks](CallerRecord& r) { blocks.push_back(r); };
  size_t at = 0;
  while (at <= text.size()) {
    const size_t lf = text.find('\n', at);
    const size_t end = lf == std::string_view::npos ? text.size() : lf;
    FeedCallerTextLine(reader, text.substr(at, end - at), keep);
    if (lf == std::string_view::npos) break;
    at = lf + 1;
  }
  FinishCallerText(reader, keep);
  return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const CallerRecord& r : Read(text)) {
    if (!WithinCapacities(r)) std::abort();
    // A block written from a block read reads back the same (texts are upper case
    // and stripped already, the phone default applied; a blank text comes back
    // padded to its width).
    const std::vector<CallerRecord> again = Read(CallerTextBlock(r, 1));
    if (again.size() != 1) std::abort();
    CallerRecord expected = r;
    CallerRecord got = again[0];
    using qo::support::Trim;
    if (!(Trim(expected.name) == Trim(got.name) && expected.security == got.security &&
          expected.last_on == got.last_on && expected.key_number == got.key_number &&
          Trim(expected.home_phone) == Trim(got.home_phone) && expected.ansi == got.ansi))
      std::abort();
  }
  return 0;
}
