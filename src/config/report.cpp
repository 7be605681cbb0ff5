// Showing a refused configuration on the local screen and ending the program with
// its exit code; the flag-removing exit is handed in by the node.
#include <cstdio>
#include <cstdlib>

#include "config/reader.h"
#include "platform/console.h"
#include "platform/host.h"

namespace qo::config {

void ReportConfigError(const ConfigResult& result) {
  if (result.message.empty()) return;
  platform::Console* console = platform::CurrentHost().console;
  if (console != nullptr) {
    console->Clear();
    console->Notice(result.message);  // a headless console copies it to standard error
    return;
  }
  std::string plain;
  for (char c : result.message) {
    if (c != '\r') plain.push_back(c);
  }
  std::fputs(plain.c_str(), stderr);
  std::fflush(stderr);
}

void ExitOnConfigError(const ConfigResult& result, const std::function<void(int)>& flag_removing_exit) {
  ReportConfigError(result);
  if (flag_removing_exit) flag_removing_exit(result.exit_code);
  std::exit(result.exit_code);
}

}  // namespace qo::config
