// Diagnostic lines of sendstage for the CUPS log.
#pragma once

#include <cstdarg>
#include <string>

// The text that vsnprintf makes of format and args.
std::string formatText(const char* format, va_list args);

// Writes "DEBUG:[VORN-KR730DN][sendstage]" followed by the formatted text as one
// line on standard error (one write). The format carries its own line end.
void debugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
