// Listing the caller database on the caller's screen in six orders: name and state
// upwards from a typed start, uploads, downloads, logons and last call downwards.
#pragma once

#include <string>

#include "call/caller_record.h"

namespace qo::callers {

// L: the order menu until ENTER.
void ListCallers();
// One listing by key 1 (name), 3 (state), 4 (uploads), 5 (downloads), 6 (logons) or
// 2 (most recently called).
void ListByKey(int key_number);
// The listing's place column: "City, State" for a caller from the USA (country
// empty or starting with US, USA, U.S.A. or UNITED STATES in any case), otherwise
// "State, Country"; proper case, padded or cut to 31.
std::string ListingPlace(const call::CallerRecord& record);

}  // namespace qo::callers
