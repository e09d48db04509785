// Job framing: lock, start, status, end, unlock and cancel at the printer.
#pragma once

void StartOfJob();
int LockPrinter();
int CheckLockPrinter();
int Status();
void CheckStatus();
int UnlockPrinter();
void CheckUnlockPrinter(int lockResult, int copies);
int CancelJobOK();
void EndOfJob();
