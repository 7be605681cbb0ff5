// The SysOp's work on the message file set: compress (logically deleted messages
// removed for good, LastMsgNum always kept), delete by record number, deleting
// messages older than some months, the index rebuild with a recount, the listing of
// every message in the text form (MESSAGEn.LST or LPTn) and printing one message or
// all public ones (MESSAGEn.PRN or LPTn). The interface file calls them without asking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "messages/message_record.h"
#include "platform/clock.h"
#include "store/keyed_store.h"

namespace qo::messages {

// With `ask`, asks "Do you wish to Remove Deleted messages? " first. Runs the
// maintenance guard and holds the lock for the whole walk. The number of messages
// removed, -1 when declined, refused or not locked.
int CompressMessages(bool ask);

// Message menu D.
void DeleteByRecordNumber();

// Marks deleted every message created before `now` less `months` months (each under
// its own lock). The number marked.
int DeleteOlderMessages(int months, const platform::LocalTime& now);
// The cut-off as a key-2 text: `now` with `months` taken away.
std::string OlderCutOffKey(const platform::LocalTime& now, int months);

// Message menu R. False when declined or refused; a failed rebuild ends the program.
bool RebuildMessageIndexes();

// The offline check of MAILFIL in `datapath` (never writes). A message made in the
// same second as another has no key 2 of its own: counted, not a problem.
store::CheckReport CheckMessageFileSet(std::string_view datapath);
// The check in words for --check-db; *clean tells whether no problem was found.
std::string CheckMessageDatabase(std::string_view datapath, bool* clean);

// Message menu L (with `ask`) and the interface file: every message in order of
// creation, in the text form. True when the whole listing was written.
bool ListMessages(bool ask);

// One message (per-message P) appended to MESSAGEn.PRN or sent to the printer.
bool PrintMessage(const MessageRecord& record);
// Every public message of a conference open to level 0, to MESSAGEn.PRN made anew.
bool PrintAllMessages();

// The text form of one message (the listing), lines ended by CR LF.
std::string MessageTextForm(const MessageRecord& record, int32_t reference);
// The printed form of one message.
std::string PrintedMessageForm(const MessageRecord& record);

}  // namespace qo::messages
