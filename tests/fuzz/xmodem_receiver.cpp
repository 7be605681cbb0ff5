// Fuzzes the XMODEM receiver with whatever a caller's program could send: the input
// is the line's bytes, with 0xF0 followed by a byte standing for a wait that ended
// without one (a time-out, Ctrl-X or a lost carrier). No crash; every request is
// sane (a write is a whole block, a finished machine asks nothing more); the file
// only ever grows by whole blocks; and the machine always ends once the input runs
// dry and the time-outs come.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "transfers/xmodem_engine.h"

using qo::transfers::XmodemReceiver;
using qo::transfers::XmodemRequests;

namespace {

void Check(const XmodemRequests& r, XmodemReceiver& rx, size_t* written) {
  if (r.write_data) {
    if (r.write_size != 128 && r.write_size != 1024) abort();
    *written += r.write_size;
    if (rx.BlockWritten(true).write_data) abort();
  }
  if (r.finished && r.wait_units != -1) abort();
  if (!r.finished && r.wait_units < 0 && !r.write_data) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmodemReceiver rx;
  size_t written = 0;
  Check(rx.Start(), rx, &written);
  for (size_t i = 0; i < size && !rx.finished(); ++i) {
    if (data[i] == 0xF0 && i + 1 < size) {
      const uint8_t how = data[++i];
      if (how == 1) rx.SetCarrier(false);
      Check(rx.OnNoByte(how == 2), rx, &written);
    } else {
      Check(rx.OnByte(data[i]), rx, &written);
    }
  }
  // Silence from here on: fifteen failures in a row at most, each with its drain.
  for (int n = 0; n < 64 && !rx.finished(); ++n) Check(rx.OnNoByte(), rx, &written);
  if (!rx.finished()) abort();
  if (written % 128 != 0) abort();
  return 0;
}
