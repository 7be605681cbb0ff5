// Small text files that every node of a board reads and rewrites (the per-address
// record, the ban list): each change is made whole under an exclusive lock on the
// file, so nodes on one data directory never lose each other's lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qo::platform {

// Reads the whole file under a shared lock. A missing file reads as empty (code 0);
// any other failure is an errno value.
[[nodiscard]] int ReadSharedFile(const std::string& path, std::string* content);

// Creates the file when missing (owner-only), then under an exclusive lock reads it,
// calls `change` with the content and writes back what it returns when it differs.
// Returns 0 or an errno value; the file is left whole when a write fails.
[[nodiscard]] int UpdateSharedFile(const std::string& path,
                                   const std::function<std::string(const std::string&)>& change);

// This process and whether another process of this host still runs.
int64_t OwnProcessId();
bool ProcessRuns(int64_t pid);
std::string OwnHostName();

}  // namespace qo::platform
