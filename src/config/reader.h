// Reading QUILLOAK.CNF into the settings record: every line applied in turn, the
// steps after reading, and (at start-up) the checks that refuse a bad configuration.
// Writing the failure on the local screen and ending the program are offered here
// for the node; the flag-removing exit itself belongs to the node lifecycle.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "platform/drives.h"

namespace qo::config {

// What refused the configuration, in the order the checks run. The two directory
// failures are found while reading, before any check after reading.
enum class ConfigError : int {
  kNone = 0,
  kOpenFailed = 1,         // "DOS Error (" n ") Opening " file "! - aborting."
  kTabFound = 2,           // "Tab character found in line " n
  kInitStringTooLong = 3,  // "INITSTRING is " n " char(s) over the 40 char max"
  kBadValue = 4,           // "Keyword " k "=" " contains bad information" + line
  kBadBaud = 5,
  kCmdLineBuzzBack = 6,
  kLockBaudFlow = 7,
  kRingBackBetweenRings = 8,
  kCallbackOpenSystem = 9,
  kCallbackBatchLog = 10,
  kCallbackDirect = 11,
  kCallbackCmdLine = 12,
  kNetTypeNeedsShare = 13,  // never found on Linux: file locking is always there
  kRingBackDirect = 14,
  kFileCheckBoth = 15,
  kMailCheckBoth = 16,
  kBigNeedsAnsi = 17,
  kNaplpsNeedsAnsi = 18,
  kCondorNeedsAnsi = 19,
  kRipNeedsAnsi = 20,
  kConferenceIds = 21,
  kBadDataPath = 100,  // "* Bad DATAPATH parameter in .CNF *", also when re-reading
  kBadTempDir = 101,   // "* Bad TEMPDIR parameter in .CNF *", also when re-reading
};

inline constexpr int kConfigExitCode = 1;

struct ConfigResult {
  ConfigError error = ConfigError::kNone;
  // The text for the local screen, each line ended by CR LF; empty when ok.
  std::string message;
  int exit_code = 0;  // kConfigExitCode when refused, else 0
  // Keywords the node does not know, skipped as the file is read ("BBSNAM= in line
  // 3"): legal, but likely a mistake; the configuration check warns of them.
  std::vector<std::string> unknown_keywords;
  bool ok() const { return error == ConfigError::kNone; }
};

// May the node enter this configured directory? Receives the text as configured
// (upper case, "\" or "/", maybe a drive letter), the start directory and the
// drives configured so far.
using DirectoryProbe = std::function<bool(std::string_view configured, const std::string& start_directory,
                                          const Table<DriveMapping, kMaxDrives>& drives)>;

struct ReadRequest {
  std::string file_path;                 // the configuration file
  std::string start_directory;           // default of DATAPATH, START, TEMPDIR; base of relative paths
  bool run_checks = true;                // true at start-up, false for a re-read
  bool started_with_parameters = false;  // CMDLINE is honoured only then
  DirectoryProbe directory_probe;        // empty: the host's directories (HostDirectoryExists)
};

// Resets `settings` to every default, reads the file and applies the steps after
// reading; with run_checks, runs the start-up checks in order. Without run_checks
// a missing file leaves every default and only a bad DATAPATH or TEMPDIR refuses.
[[nodiscard]] ConfigResult ReadConfiguration(const ReadRequest& request, Settings& settings);

// The same over the file's bytes already in memory (no file is opened).
[[nodiscard]] ConfigResult ReadConfigurationText(std::string_view content, const ReadRequest& request,
                                                 Settings& settings);

// The file the node reads: QUILLOAK.CNF in the start directory.
std::string ConfigurationPath(const std::string& start_directory);

// The host directory test behind DirectoryProbe: "\" is "/", "X:" a drive of the
// DRIVE map (without DRIVE lines only C, at "/"), relative paths are below the start
// directory, and a name that does not exist exactly is matched without regard to
// case, one component at a time (an ambiguous match fails). The directory is
// entered and the current directory given back.
bool HostDirectoryExists(std::string_view configured, const std::string& start_directory,
                         const Table<DriveMapping, kMaxDrives>& drives);

// The drive map of the DRIVE lines, for platform::InstallDriveMap after reading
// (without DRIVE lines: C at "/"). A relative directory is taken below the current
// directory, which is the start directory when the node reads its settings.
platform::DriveMap DriveMapOf(const Table<DriveMapping, kMaxDrives>& drives);

// Writes result.message on the local screen after clearing it (and on standard
// error when headless or when no console is installed).
void ReportConfigError(const ConfigResult& result);

// ReportConfigError, then ends the program with result.exit_code through
// `flag_removing_exit` (which must not return; std::exit when it does).
[[noreturn]] void ExitOnConfigError(const ConfigResult& result,
                                    const std::function<void(int)>& flag_removing_exit);

}  // namespace qo::config
