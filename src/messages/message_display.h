// The pieces of the message screens that reading, entry and maintenance share: the
// labelled fields of one message, the choice of a conference, the line-number prefix
// of the editor and the rights of the current caller.
#pragma once

#include <string>

#include "messages/message_record.h"

namespace qo::messages {

// "Message Number: " to "Private       : " (labels RESET MAGENTA, values RESET
// GREEN, each line ended); "Received      : " follows always with
// `received_always`, else only for a message not to "ALL".
void ShowMessageFields(const MessageRecord& record, bool received_always);

// The conference screen: for reading (with "0 - ALL" when there is more than one
// conference, reading colours) or for entry. Sets the visit's area id and name;
// for entry *conference (when given) becomes the chosen area id. Ends when the
// caller is gone.
void ChooseConference(bool for_reading, int16_t* conference);

// "7> " for lines 1..9, "12>" above.
std::string LinePrefix(int number);

// The current caller's name, and the rights that gate the message commands.
const std::string& CallerName();
bool SysopRights();
bool PassesEnterMsg();
bool PassesReadMsg();
// May the caller use this conference (SysOp rights, or its list passes)?
bool MayUseConference(const config::Conference& conference);

}  // namespace qo::messages
