// How the transaction shows its advance. It only reports: the shell decides
// what a report does (shell/progress.cpp), so that the wizard draws its
// progress page and a silent run, which has no page, does no window work.
// Questions go through the message routines (common/messages.h), which answer
// a silent run from their table; their owner is State.ProgressWindow.
#pragma once
#include "common/platform.h"

// Before the first step: FALSE when the progress cannot be shown at all.
BOOL BeginProgress();
// The file that the next step writes. The name is kept, not copied (a
// record's name or a constant): the wizard redraws at most every few tens of
// milliseconds, so a report may be shown only with a later one.
void ShowProgressFile(const char* name);
// One more step of State.ProgressTotal is done (State.ProgressDone).
void StepProgress();
// TRUE once the user halted the run (or the system ended it).
BOOL ProgressHalted();
// After the last step, whether the run commits or rolls back.
void EndProgress();
