// The install transaction: Next on the last page.
#pragma once

// 0 installed and registered; -1 failed or cancelled (a message was shown
// for every failure that has one).
int RunInstallation();
void PrepareInstallCounters();
// The message that reports a step's positive result code.
int InstallFailureMessage(int code);
