// Node flag files in the shared data directory: NODEn.FLG while a node runs,
// REINDEXn.FLG and COMPRESn.FLG during maintenance, EVENTn.FLG once the daily event
// has run. Nodes only test whether another node's file exists; errors are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qo::call {

// "NODE" + n + ".FLG" and the like, for node character `node` ('1'..'9').
std::string NodeFlagName(char node);
std::string ReindexFlagName(char node);
std::string CompressFlagName(char node);
std::string EventFlagName(char node);

// The one line each flag file holds (without the CR LF).
std::string NodeFlagLine(char node);
std::string ReindexFlagLine(char node);
std::string CompressFlagLine(char node);
// `date_text` is the date as "(Friday) 12/18/2026".
std::string EventFlagLine(char node, std::string_view date_text);

// Path of a flag file: the data path with one separator inserted when it has none.
std::string FlagPath(std::string_view datapath, std::string_view name);

// Creates (or truncates) the file and writes the line and CR LF; errors are ignored.
void CreateFlagFile(std::string_view datapath, std::string_view name, std::string_view line);

// NODEn.FLG held for the run: the file is created when missing and locked with a
// lock that lives as long as this process (a node that was killed leaves its file
// behind, unlocked, for the next start to take over). False when another node of
// the same number is running and holds it; a flag that cannot be locked at all (a
// filesystem without locks) is no refusal.
[[nodiscard]] bool HoldNodeFlag(std::string_view datapath, char node);
// Deletes NODEn.FLG unless another running node holds it (a second node of one
// number must not take the first one's flag away when it stops).
void DeleteNodeFlag(std::string_view datapath, char node);
// Deletes the file; a missing file is no error.
void DeleteFlagFile(std::string_view datapath, std::string_view name);
bool FlagFileExists(std::string_view datapath, std::string_view name);

// The other-node searches: the name "NODEx" of another node whose NODE?.FLG,
// REINDEX?.FLG or COMPRES?.FLG exists, the last one found; nothing when none.
std::optional<std::string> OtherNodeRunning(std::string_view datapath, char own_node);
std::optional<std::string> OtherNodeReindexing(std::string_view datapath, char own_node);
std::optional<std::string> OtherNodeCompressing(std::string_view datapath, char own_node);
// Every other running node's name, each padded with blanks to 20 characters, in one text.
std::string OtherNodesRunningList(std::string_view datapath, char own_node);

}  // namespace qo::call
