// Where a node keeps what lives only while it runs (its console socket, its status
// record): one directory per user and board, owner-only, chosen the same way by the
// node that makes it and by the SysOp's commands (attach, who, send) that look in it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qo::platform {

// The place a node of the data directory `data_dir` (a host path) keeps its run
// files, made when missing and made owner-only (0700) when it is this user's:
// $RUNTIME_DIRECTORY (its first entry) when set, else /run/quilloak when this user
// may have it, else RUN below the data directory. A directory that belongs to
// another user, or is not a directory, is passed over. False with `error` set when
// none can be had.
bool OpenRunDirectory(std::string_view data_dir, std::string* path, std::string* error);

// The directories a node of `data_dir` may have chosen, in the order a node tries
// them, for the commands that look for a node's run files from another process
// (whose environment may lack $RUNTIME_DIRECTORY). Nothing is made.
std::vector<std::string> RunDirectoryCandidates(std::string_view data_dir);

// A run file's name: `kind`, the board's key and the node number, as
// "console-1f0c33a2-1.sock". The key (8 hex digits of a hash of the data directory's
// real path) keeps two boards of one user apart in /run/quilloak.
std::string RunFileName(std::string_view data_dir, std::string_view kind, int node, std::string_view suffix);

// The node's console socket (kind "console", suffix ".sock").
std::string ConsoleSocketName(std::string_view data_dir, int node);

// The first candidate directory that holds `name`, joined ("dir/name"); empty when
// none does.
std::string FindRunFile(std::string_view data_dir, std::string_view name);

}  // namespace qo::platform
