// The message text import: blocks in the form the listing writes (BEGIN-MESSAGE-n
// ... END-MESSAGE) added to the message file set as new messages.
#pragma once

#include <string>

namespace qo::messages {

struct MessageImportResult {
  bool read = false;  // the file could be read
  int added = 0;      // messages stored, each with a new number
  int refused = 0;    // blocks not stored (the base full or busy, no number free)
};

// Adds every block of the file, in file order; a THREAD naming an MSGNBR of an
// earlier block of the same file links the answer to it (its child is set), any
// other THREAD becomes 0. A block without a date is dated now. The message base
// capacity (MSGRECS) does not apply: this is the SysOp's tool.
MessageImportResult ImportMessageText(const std::string& path);

}  // namespace qo::messages
