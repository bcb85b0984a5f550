// Result codes of the archive and the installation engine. A positive code is
// the string-table id of the message that explains the failure.
#pragma once

enum {
  RESULT_OK = 0,
  RESULT_STOPPED = -1,      // the user stopped; no message follows
  DECODE_INVALID = 1,       // decoder: invalid data
  DECODE_BAD_BLOCK = 2,     // decoder: invalid block type or over-subscribed code set
  DECODE_NO_MEMORY = 3,     // decoder: no memory for a table or the window
  ERR_WINDOW = 32,          // "Window problem..."
  ERR_READ = 34,            // "%s: read error!"
  ERR_WRITE = 35,           // "%s: write error!"
  ERR_NO_MEMORY = 37,       // "Not enough memory!"
  ERR_DAMAGED = 44,         // "%s is damaged or incomplete. ..."
};
