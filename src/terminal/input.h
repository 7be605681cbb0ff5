// Keys from the caller's line and the local keyboard, taken alike: Online, PollKey,
// WaitKey with the keyboard time-out, GetKey's filter, FlushCaller and the session's
// standard input channel. Prompts are built on these (prompts.h, line_input.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qo::terminal {

// True while a carrier is present or the session is local, and the node is not
// shutting down (every input loop then ends, so the node can stop in order).
bool Online();

// One poll of both sources: `taken` when a key was read, and where it came from.
struct PolledKey {
  bool taken = false;
  uint8_t key = 0;
  bool local = false;
};
PolledKey PollAnyKey();

// A waiting key, or 0 when none; sets the last-key-local flag. When a received byte
// and a local key are both waiting, both are taken and the local key is returned.
// A local extended key is 0 with its scan code as the next key.
uint8_t PollKey();

// The next key; *local tells where it came from. A caller's line gives its bytes,
// a cursor key's escape sequence whole as 0 (CallerScanCode), a LF that follows no
// CR as CR on a socket or stdio line, a UTF-8 caller's character as its CP437 byte
// (one CP437 lacks, or a broken sequence, is dropped). Enforces the keyboard time-out
// (KBDTIMER minutes) for remote callers without SysOp rights outside NOTIMERS, and
// opens the SysOp chat on a local "~". Returns 0 when the caller is gone (also the
// first byte of a local extended key; its scan code is the next key).
uint8_t WaitKey(bool* local = nullptr);

// WaitKey until backspace, tab, line feed, CR, ESC or 32..126, or a UTF-8 caller's
// typed character above 127 (its CP437 byte); DEL (127) is given as backspace;
// other keys, a local extended key with its scan code and a caller's
// cursor key, are dropped. Whatever ended the wait when the caller is gone.
uint8_t GetKey();
// GetKey for line input: a caller's cursor or editing key is given as 0 with its
// scan code in *scan (0 for every other key).
uint8_t GetEditKey(uint8_t* scan);

// The caller's cursor and editing keys arrive as escape sequences (ESC [ A,
// ESC O D, ESC [ 3 ~ ...), which the key reads take whole: such a key is given as 0,
// and this is its PC scan code (Up 48h, Down 50h, Left 4Bh, Right 4Dh, Home 47h,
// End 4Fh, Ins 52h, Del 53h, PgUp 49h, PgDn 51h) until the next key is read; 0 when
// the last key was no such key. Other sequences (function keys) are dropped whole.
uint8_t CallerScanCode();
// A byte from the caller's line is waiting (nothing is taken).
bool CallerByteWaiting();
// The next key from the caller's line, a byte being there: as WaitKey gives it
// (a cursor key's sequence as 0, a LF alone as CR on socket and stdio lines).
uint8_t ReadCallerKey();

// WaitKey for prompts: a local extended key is taken whole (its scan code goes to
// the SysOp key handler) and given as 0 with *extended set, so no scan code is ever
// read as a letter; a caller's cursor key too (CallerScanCode names it).
uint8_t WaitPromptKey(bool* extended);

// The character unchanged when it is 8-10, 13, 27 or 32-126, otherwise "*".
char FilterChar(char ch);
// `text` as the caller's line and terminal can take it: every character through
// FilterChar on a 7-bit (even parity) line or a NAPLPS terminal, else unchanged.
std::string FilterForCaller(std::string text);

// DrainOutput for at most 60 s, then FlushInput.
void FlushCaller();

// The session's standard input channel: the next local key (not echoed) or else the
// next received key (a cursor key's sequence whole, as 0); waits while Online. 0
// when the caller is gone. One key a read, so nothing is held back from the other
// input operations.
uint8_t StandardInputChar();

// True when a received byte or a local key is waiting (nothing is taken).
bool InputWaiting();
// The same for input already taken in: neither the line nor the keyboard is read,
// so it costs nothing between pieces of output.
bool InputBuffered();

// After a local extended key's 0 has been read by a prompt: takes its scan code off
// the keyboard and hands it to the SysOp key handler.
void TakeExtendedKey();

// The handler of the SysOp's function keys during a session (F1, Home, the arrows,
// Ctrl+End ...), by scan code; the session installs it. Prompts and listings give
// it every extended key they take, so the keys work at any prompt; WaitKey itself
// passes them on as 0 and the scan code, for the main menu to handle.
void SetSysopKeyHandler(std::function<void(uint8_t scan_code)> handler);

}  // namespace qo::terminal
