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

// Whether some process holds the lock a running node keeps on byte 0 of its flag
// file (an open-file-description write lock), tested without taking it.
enum class LockProbe { kHeld, kFree, kUnknown };  // kUnknown: no file, or no locks there
LockProbe ProbeHeldLock(const std::string& host_path);

// Takes the text of a file that only this process's user can have written: a plain
// file (no link followed) owned by the effective user, writable by nobody else.
// Under an exclusive lock the text is read and the file emptied, so text appended
// under the lock meanwhile is kept for the next take. ENOENT when there is none,
// EPERM when the file fails the owner test (it is left alone).
[[nodiscard]] int TakeOwnFileText(const std::string& host_path, std::string* content);
// Appends `text` to the file under an exclusive lock, creating it owner-only; EPERM
// for a file TakeOwnFileText would refuse, ELOOP for a link.
[[nodiscard]] int AppendOwnFileText(const std::string& host_path, const std::string& text);
// The effective user's id, and the owner of a path (false when it cannot be read).
int64_t OwnUserId();
bool OwnerIdOf(const std::string& host_path, int64_t* uid);

// This process and whether another process of this host still runs.
int64_t OwnProcessId();
bool ProcessRuns(int64_t pid);
std::string OwnHostName();

}  // namespace qo::platform
