// Modem control of the node: the UART check at start-up, command strings sent with
// MODEMDELAY pacing, the modem's answers read and classified into result codes, the
// hang-up and re-initialisation after every call, and the fatal end of a lost port.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

namespace qo::node {

// One entry of the result table: the word the modem sends (blanks removed) and its
// numeric code.
struct ResultEntry {
  std::string word;
  std::string code;
};
inline constexpr int kResultEntries = 18;
using ResultTable = std::array<ResultEntry, kResultEntries>;

// OK 0, RING 2, NOCARRIER 3, ERROR 4, NODIALTONE 6, BUSY 7, NOANSWER 8, then the
// eleven connect entries MDM300 .. MDM57600 of the settings.
ResultTable BuildResultTable(const config::Settings& settings);

// The answer split into at most 5 lines of at most 80 characters: leading CR and LF
// dropped, bit 7 of every character cleared, runs of CR/LF between lines skipped.
std::vector<std::string> SplitModemAnswer(std::string_view raw);

// The code of the first of `lines` 1 and 2 that equals an entry's word or code, the
// table searched from entry 18 down to entry 1; empty when none matches. An empty
// line matches nothing.
std::string MatchResult(const ResultTable& table, const std::vector<std::string>& lines);
// The same match as the entry's index: 0 = OK .. 7 = MDM300 .. 17 = MDM57600, -1.
int MatchEntry(const ResultTable& table, const std::vector<std::string>& lines);
inline constexpr int kFirstConnectEntry = 7;

// Warns on the local screen (a framed box on rows 23-25 for 10 seconds) when the
// UART of port `index` does not answer or the BIOS does not know it. Start-up goes
// on in every case.
void CheckUart(int index);

// Flushes the input, then sends `text` (cut to 40 characters) to the modem with
// MODEMDELAY ms after each character and twice that at the end, so an answer that
// comes during the pacing is kept for the read. Nothing in DIRECT.
void SendModemString(std::string_view text);

// Reads the modem's answer until it has been quiet for the idle limit (MODEMDELAY +
// 3 ticks when MODEMDELAY > 5, else 6), blanks dropped, at most 80 characters; then
// flushes the input.
std::string ReadModemAnswer();

// Sends `command` (cut to 40 characters; an empty or one-character command is not
// sent, only read), reads and classifies the answer, up to two rounds, and returns
// the 2-character code: "4" when nothing matched. In DIRECT nothing is sent or read
// and the result is empty.
std::string ModemCommand(std::string_view command);
// ModemCommand outside DIRECT that also gives the entry matched (-1 for none), so a
// connect answer names its rate even where several entries share a code.
int ModemCommandEntry(std::string_view command, std::string* code);

// Hangs up, resets the modem, re-opens the port when RESTARTCOMM is on and sends the
// initialisation strings; DIRECT only toggles DTR.
void ResetModem();

// Closes the port and opens it again at BAUD, 8N1, with the flow control of the
// settings; when that fails, "* COMM open error = " and its code on the local
// screen and CommFatal.
void ReopenPort();

// Closes the text channels and the port, switches the FIFO off, returns to the start
// directory and ends the program through the flag-removing exit with code 0.
[[noreturn]] void CommFatal();

}  // namespace qo::node
