// The read modes of the message menu (B F N I Y S), the rule of which messages a
// caller may see, and the display of one message.
#pragma once

#include <string>

#include "messages/message_record.h"

namespace qo::messages {

enum class ReadMode { kBackward, kForward, kNew, kIndividual, kYourMail, kSearch };
enum class SearchField { kDeleted, kTo, kFrom, kSubject };

struct ReadWalk {
  ReadMode mode = ReadMode::kForward;
  SearchField search_field = SearchField::kTo;
  std::string keyword;  // upper case, for the To, From and Subject searches
};

// Shown to the current caller in the visit's area? Deleted ones only with SysOp
// rights; without them a message neither to nor from the caller only when it is
// not private and the caller passes its conference's list.
bool MayReadMessage(const MessageRecord& record);

void ReadBackward();
void ReadForward();
void ReadNewMessages();
void ReadIndividual();
void ReadYourMail();
void SearchMessages();

}  // namespace qo::messages
