// MaintenanceGuard over the other-node flag searches, and FlagRemovingExit.
#include "call/maintenance_guard.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "call/flag_files.h"
#include "call/hooks.h"
#include "call/node_status.h"
#include "config/settings.h"
#include "platform/comm.h"
#include "platform/console.h"
#include "platform/host.h"

namespace qo::call {
namespace {

// Returns false in every case so that the guard can return the call directly. Without the hook the
// operation is still refused, just without a message.
bool Refuse(const std::string& other, const char* what, bool line_end_first) {
  if (const auto& refusal = CurrentHooks().maintenance_refusal) refusal(other + what, line_end_first);
  return false;
}

}  // namespace

bool MaintenanceGuard() {
  const config::Settings& s = config::CurrentSettings();
  // Flags are not looked at without a network type, so one left behind by another node cannot
  // block the work.
  if (s.net_type == config::NetType::kNone) return true;
  const char node = config::NodeChar(s);
  // The order of the searches picks the message: a node that is running and re-indexing is
  // reported as running.
  if (auto other = OtherNodeRunning(s.data_path, node))
    return Refuse(*other, " is running - operation aborted!", true);
  if (auto other = OtherNodeReindexing(s.data_path, node))
    return Refuse(*other, " is reindexing - operation aborted!", false);
  if (auto other = OtherNodeCompressing(s.data_path, node))
    return Refuse(*other, " is compressing - operation aborted!", false);
  return true;
}

void FlagRemovingExit(int code) {
  const config::Settings& s = config::CurrentSettings();
  const char node = config::NodeChar(s);
  EndNodeStatus();
  // DeleteNodeFlag respects the lock of another process with this number, which a plain
  // DeleteFlagFile would not.
  DeleteNodeFlag(s.data_path, node);
  DeleteFlagFile(s.data_path, ReindexFlagName(node));
  DeleteFlagFile(s.data_path, CompressFlagName(node));
  // std::exit does not unwind the stack, so destructors of the callers' local objects do not run;
  // the port and the console are put back by hand first.
  platform::ClosePort();
  if (platform::Console* console = platform::CurrentHost().console) console->Restore();
  std::exit(code);
}

}  // namespace qo::call
