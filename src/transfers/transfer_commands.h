// The download (main menu D) and upload (U) commands: the protocol menu, the file
// names and the checks that refuse them, the search over the current directory and
// the directory table, the time estimate, the transfer by its carrier (ASCII, the
// built-in XMODEM engine, the transfer engine or a PROTOCOL definition), and the
// counters, log lines, descriptions and marked files afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transfers/exchange_file.h"

namespace qo::transfers {

// A protocol key of the menu: '1'..'8' or an external letter 'A'..'J'.
struct ProtocolChoice {
  char key = 0;
  bool external = false;    // a PROTOCOL definition
  bool batch = false;       // several files per transfer
  std::string name;         // external: the definition's name
  uint8_t engine_code = 0;  // built-in keys: the exchange record's protocol code
};
// What a key stands for in `direction` ('S' download, 'R' upload).
ProtocolChoice DescribeProtocol(char direction, char key);
// The title shown above a transfer ("Xmodem-1K Download", "ZIP Batch Upload").
std::string ProtocolTitle(char direction, const ProtocolChoice& choice);

// The protocol menu; returns the chosen key (0 when the caller is gone) and
// remembers an explicit choice in the caller's record.
char ChooseProtocol(char direction);

void DownloadCommand();
void UploadCommand();

// The batch name dialogue: a blank-separated list of names (the marked names when
// ENTER is pressed at once; empty after "C", which clears the marks).
std::string AskDownloadNames();

// File-name checks.
[[nodiscard]] bool HasPath(std::string_view name);
[[nodiscard]] bool IsSystemFile(std::string_view name);

// Estimated seconds for `bytes` at `rate` bits per second: bytes / 128 * 1516 / rate.
int64_t TransferSeconds(uint64_t bytes, int32_t rate);

// The files found for a download.
struct FoundTransferFile {
  TransferFileEntry entry;  // name as on disk upper-cased, directory -1 or 1..50, size
  std::string directory;    // host directory the file is in
};
// Adds the files matching each pattern in the current directory (number -1), then
// in each directory-table entry the caller passes whose path is not the current
// directory; a name already found is not added again. False when an 11th file
// would be added.
[[nodiscard]] bool FindDownloadFiles(const std::vector<std::string>& patterns,
                                     std::vector<FoundTransferFile>* found);

}  // namespace qo::transfers
