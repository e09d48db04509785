// Printer status codes: their CUPS lines, their classes, and the two state files.
#pragma once

#include "status_codes.h"

struct SendJob;

// Reports one code of the job: duplex flag file, lines on standard error,
// printer state file. The text of code 1 follows the job's Flag_Lock. A
// condition's lines are followed by "STATE: +<keyword>" for the standard
// printer-state-reasons keyword it means, when it has one.
void Response_status(const SendJob& job, int code);
// The status class of a code.
StatusClass Response_status_lever(int code);
// Removes every printer-state reason that Response_status can add: the 67
// texts first, then the standard keywords.
void ClearStatus();
// Records "CODE=<code>" for the job in the duplex flag file.
void writeStatus(const SendJob& job, int code);
// Puts the job's line "<job>-><printer>-><text>\n" into a state file. -1 when it cannot be opened.
int writeFile(const char* path, const char* jobId, const char* printerName, const char* text);
// Finds the job's line (newline included) in a state file. 1 found, -1 otherwise (empty buffer).
int readFile(const char* path, const char* jobId, char* buffer, int size);
