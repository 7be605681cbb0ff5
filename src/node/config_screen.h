// The SysOp's configuration screen (F1 while waiting, or during a session): the
// function-key switches on the left, display-only settings on the right, the
// conflicting pairs blinking, ESC refused while any stands.
#pragma once

#include <cstdint>
#include <string>

namespace qo::node {

// Shows the form and serves its keys until ESC leaves it with no conflict shown.
void ConfigurationScreen();

// Carries out one key of the form: `scan_code` of an extended key (F1 3Bh ..
// Ctrl+F4 61h). Returns false for a key the form does not know.
bool ConfigurationKey(uint8_t scan_code);

// True when a conflicting pair stands: CALLBACK with CLOSEDSYSTEM off, CALLBACK with
// BATCHLOG, CALLBACK with DIRECT, RINGBACK with DIRECT.
bool ConfigurationConflict();

// A text as the form shows it: 24 characters or more become the first 20 and "...".
std::string FormText(const std::string& text);

}  // namespace qo::node
