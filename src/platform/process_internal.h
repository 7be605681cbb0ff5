// Shared by the Process service's files: starting a child in its own session with a
// given terminal, and the relay between a pseudo-terminal and the line and console.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace qo::platform {

class Line;
class Console;

struct Spawned {
  pid_t pid = -1;
  int pidfd = -1;  // readable when the child has ended; -1 when the kernel has none
  int error = 0;   // errno of a failed start (fork, chdir, exec)
};

// The environment for a child: the node's own with `overrides` ("NAME=value") set.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides);

// Starts `argv` in a new session whose controlling terminal and standard input,
// output and error are `tty` (-1: /dev/null), in `directory`, with `environment`.
// Every other descriptor is closed in the child. Returns once exec has succeeded or
// failed.
Spawned SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   const std::string& directory, int tty);

// Waits for the child without blocking the caller's line when it has ended; returns
// true and sets *status (exit code, or 128 + signal) when it has been reaped.
bool ReapChild(pid_t pid, int* status, bool block);

// Signals the child's whole process group.
void SignalGroup(pid_t pid, int signal);
// True while a process of the child's group is left.
bool GroupAlive(pid_t pid);

// The wait of a child's runner: WaitUntilFds, except while a shutdown request ends
// every ordinary wait at once; then only `fds` are polled until the deadline, so
// waiting for a child that is being hung up still blocks instead of spinning.
unsigned WaitForChild(unsigned what, pollfd* fds, int count, int64_t deadline_ms);

// Relays between the pseudo-terminal `master` and the line and console until the
// child has ended and its output is drained; hangs the child up on carrier loss and
// on a shutdown request.
ChildResult RelayChild(int master, const Spawned& child, const ChildRun& run, Line* line, Console* console);

}  // namespace qo::platform
