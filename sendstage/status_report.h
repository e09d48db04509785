// Printer status codes: their CUPS lines, their classes, and the two state files.
#pragma once

// Status classes.
inline constexpr int CLASS_NONE = 0;
inline constexpr int CLASS_LOCKED = 2;
inline constexpr int CLASS_UNLOCKED = 3;
inline constexpr int CLASS_ERROR = 5;
inline constexpr int CLASS_CANCELLED = 6;
inline constexpr int CLASS_MEMORY_FULL = 7;
inline constexpr int CLASS_PLANE_REQUEST = 9;

// Reports one code: duplex flag file, lines on standard error, printer state file.
void Response_status(int code);
// The status class of a code.
int Response_status_lever(int code);
// Removes every printer-state reason that Response_status can add (67 lines).
void ClearStatus();
// Records "CODE=<code>" for this job in the duplex flag file.
void writeStatus(int code);
// Puts the job's line "<job>-><printer>-><text>\n" into a state file. -1 when it cannot be opened.
int writeFile(const char* path, const char* jobId, const char* printerName, const char* text);
// Finds the job's line (newline included) in a state file. 1 found, -1 otherwise (empty buffer).
int readFile(const char* path, const char* jobId, char* buffer, int size);
