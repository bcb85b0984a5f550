// Result codes of the archive and the installation engine. A positive code is
// the string-table id of the message that explains the failure.
#pragma once
#include "resources/string_ids.h"

enum {
  RESULT_OK = 0,
  RESULT_STOPPED = -1,      // the user stopped; no message follows
  DECODE_INVALID = 1,       // decoder: invalid data
  DECODE_BAD_BLOCK = 2,     // decoder: invalid block type or over-subscribed code set
  DECODE_NO_MEMORY = 3,     // decoder: no memory for a table or the window
  ERR_WINDOW = MSG_WINDOW_PROBLEM,
  ERR_READ = MSG_READ_ERROR,
  ERR_WRITE = MSG_WRITE_ERROR,
  ERR_NO_MEMORY = MSG_NO_MEMORY,
  ERR_DAMAGED = MSG_DAMAGED,
  ERR_NOT_REPLACED = MSG_NOT_REPLACED,
  ERR_REGISTRY = MSG_REGISTRY,
};
