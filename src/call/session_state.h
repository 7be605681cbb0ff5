// The session state: one record for the call being served, read and changed by every
// part of the caller session, the terminal channels and the node loop. ResetSession
// starts a pass; the few fields that outlive a pass say so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "call/caller_record.h"

namespace qo::call {

// Terminal modes as stored; the display-file letter of each is in the display module.
inline constexpr int kModePlain = 1;   // plain text, no colour ("T")
inline constexpr int kModeAnsi = 2;    // ANSI colour ("G")
inline constexpr int kModeBigD = 3;    // BIG, variant BIGD ("1")
inline constexpr int kModeBigR = 4;    // BIG, variant BIGR ("2")
inline constexpr int kModeBigRS = 5;   // BIG, variant BIGRS ("3")
inline constexpr int kModeNaplps = 6;  // NAPLPS ("P")
inline constexpr int kModeCondor = 7;  // CONDOR ("C")
inline constexpr int kModeRip = 8;     // RIP ("R")

// The caller's character set: what the bytes above 127 the board sends and takes
// stand for on the caller's side. The board's own text is always CP437.
inline constexpr int kCharsetCp437 = 0;  // the caller's terminal shows CP437 bytes as they are
inline constexpr int kCharsetUtf8 = 1;   // the caller's terminal speaks UTF-8

struct Session {
  // The copy of the current caller's record the whole session reads and changes;
  // written back once, at the end of the pass.
  call::CallerRecord caller;
  bool new_caller = true;           // until logon finds the caller in the database
  bool session_over = false;        // the session ended in order (logoff, refusal, limit)
  bool sysop_rights = false;        // SysOp or co-SysOp
  bool local = false;               // SysOp at the console, no carrier; kept in command-line mode
  int terminal_mode = kModePlain;   // 1..8
  int display_mode = kModePlain;    // mode of the display file last shown, 1..8
  int charset = kCharsetCp437;      // chosen at connect, switched at the main menu; per call
  int16_t minutes_before_call = 0;  // USEDMINS as found at logon, 0 on a new day
  int16_t extra_minutes = 0;        // added (or taken) by the SysOp this session
  int16_t security_bump = 0;        // levels added by the SysOp; taken off before saving
  int session_start_minute = 0;     // 0..1439; moved on by the length of a SysOp chat
  int conference_number = 1;        // position in the settings' CONFERENCE table, from 1
  std::string conference_name;      // that conference's name
  bool page_pause = true;           // pause at every full screen of output
  int line_counter = 0;             // lines since the last pause, shared by the listings
  // MarkedFiles: up to 10 names (upper case, wildcards allowed) marked for a later
  // download; the transfers use and clear them.
  std::vector<std::string> marked_files;
  // Set by each connect; a reset leaves them, they describe the port as it stands.
  int32_t connect_rate = 0;  // bits per second reported by the modem
  int32_t port_rate = 0;     // bits per second the port runs at
  // Line format: set once before the first pass and by each connect; kept by the reset.
  int data_bits = 8;         // 8 or 7
  bool even_parity = false;  // false: no parity
  // Buzz-back: kept across passes.
  bool buzz_back_pending = false;  // the next pass dials the caller back
  std::string buzz_back_name;      // at most 25 characters; cleared on a dropped carrier
  bool in_chat = false;            // a SysOp page or chat is running
  // Where a socket caller connects from ("ADDRESS:PORT"); empty for other lines.
  std::string caller_address;
  // Monotonic ms by which a remote caller must have logged on; 0 = no deadline.
  int64_t logon_deadline_ms = 0;
  bool last_key_local = false;  // the last key read came from the local keyboard
  bool caller_sent_cr = false;  // the last byte from the caller's line was a CR
  uint8_t current_key = 0;      // the key last read by InputField and the listing pause
};

// The one session of this node.
Session& CurrentSession();

// Starts a pass: every field back to its reset value except the line format, the
// rates and the buzz-back state; the local flag survives only in command-line mode.
// The caller copy becomes a new record (NEWUSERSECURITY, NEWUSERTIMELIMIT) and the
// current conference conference 1 of the settings.
void ResetSession(Session& session, bool command_line_mode);

}  // namespace qo::call
