// The registration inside the transaction: before the commit, what the run
// will register is written under the journal's key, so that a run killed
// between its commit and its last registry value is completed by the next
// start (HKLM values, the uninstall key, the Start Menu items as shell links;
// the user's values only for the same user).
#pragma once
#include "common/platform.h"

// Writes the registration to come under the journal's key and flushes it.
// FALSE when it cannot be written (the run then fails before its commit).
BOOL SaveRegistration();
// The recovery's half: writes what the key holds. FALSE when the key holds
// no registration or it could not be written (logged).
BOOL RollRegistrationForward(HKEY key);
