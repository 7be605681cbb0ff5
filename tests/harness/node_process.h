// Runs the real quilloak binary for end-to-end tests: in a directory of the test's,
// headless (standard input from /dev/null), standard output and error kept in files; waits by
// bounded polling for files, texts or the exit.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qo::test {

class NodeProcess {
 public:
  // Starts QO_BINARY with `args` in `directory`; its run directory is directory/RUN
  // unless $RUNTIME_DIRECTORY names one.
  NodeProcess(const std::string& directory, const std::vector<std::string>& args = {});
  ~NodeProcess();  // kills a node still running
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool Running();
  void Signal(int sig);
  // Waits up to `timeout_ms` for the exit; returns the exit code, or -1 on time-out,
  // 128 + n when a signal ended it.
  int WaitExit(int timeout_ms = 20'000);
  // Everything the node wrote to standard output, and to standard error, so far.
  std::string Stdout() const;
  std::string Stderr() const;

 private:
  pid_t pid_ = -1;
  int exit_code_ = -1;
  std::string stderr_path_;
  std::string stdout_path_;
};

// Polls `condition` every 20 ms until it holds or `timeout_ms` passed.
bool WaitFor(const std::function<bool()>& condition, int timeout_ms = 20'000);

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreeLoopbackPort();

// Writes a QUILLOAK.CNF made of `lines` (CR LF ends) into `directory`.
void WriteConfig(const std::string& directory, const std::vector<std::string>& lines);

// Copies the shipped demo board (data/demo under `source_dir`) into `directory` and
// moves its telnet line to a free port; returns the port, 0 when the copy failed.
int CopyDemoBoard(const std::string& source_dir, const std::string& directory);

}  // namespace qo::test
