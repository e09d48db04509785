/*
 * Turns the first characters of a printer reply into a status code and its class, and formats
 * printf-style messages into one string that goes to the link's virtual log().
 */
#include "printer_link.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>

#include "debug_line.h"
#include "install_paths.h"
#include "status_report.h"

int reply_code(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != '\0' && std::isspace(*p)) ++p;
  // The fifth byte stays zero, so atol finds an end after four characters: " 20011;" gives 2001,
  // "20;x" gives 20, and text with no leading number gives 0.
  char head[5] = {};
  for (int i = 0; i < 4 && p[i] != '\0' && !std::isspace(p[i]); ++i) head[i] = static_cast<char>(p[i]);
  return static_cast<int>(std::atol(head));
}

Reply answeredWith(const std::string& text) {
  Reply reply;
  reply.answered = true;
  reply.text = text;
  reply.code = reply_code(text.c_str());
  reply.statusClass = Response_status_lever(reply.code);
  return reply;
}

void PrinterLink::debug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatText(format, args);
  va_end(args);
  log(SENDSTAGE_TAG + text);
}

void PrinterLink::logf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatText(format, args);
  va_end(args);
  log(text);
}
