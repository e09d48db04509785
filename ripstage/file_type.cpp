/*
 * Recognises PostScript and PDF by the first valid mark in the head of a file, so other bytes may
 * stand before it. gess_file_type reads the head and hands it to guess_file_type, and
 * renderableType turns the resulting type into a yes or no with an ERROR line.
 */
#include "file_type.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cups_log.h"
#include "ripstage_tags.h"

namespace {

// "%!" needs three bytes from the "%" on, "%PDF-" and a digit needs six.
bool isPostScriptMark(const char* at, std::size_t rest) { return rest >= 3 && at[1] == '!'; }

bool isPdfMark(const char* at, std::size_t rest) {
  // The length is tested first, so nothing past the buffer is read: "%PDF-1" passes, "%PDF-" at
  // the very end does not.
  return rest >= 6 && std::memcmp(at, "%PDF-", 5) == 0 && std::isdigit(static_cast<unsigned char>(at[5]));
}

}  // namespace

int guess_file_type(const char* buffer, std::size_t length, std::size_t* position) {
  std::size_t last = 0;
  int result = TYPE_UNKNOWN;
  for (std::size_t i = 0; i < length; ++i) {
    if (buffer[i] != '%') continue;
    // Recorded before the tests, so a "%" that fails them counts too: in "ab%c%!x" it goes from 2
    // to 4, where the mark is found.
    last = i;
    std::size_t rest = length - i;
    if (isPostScriptMark(buffer + i, rest)) {
      result = TYPE_POSTSCRIPT;
      break;
    }
    if (isPdfMark(buffer + i, rest)) {
      result = TYPE_PDF;
      break;
    }
  }
  if (position != nullptr) *position = last;
  return result;
}

int gess_file_type(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  std::string shown = escapeControl(path);
  if (!file) {
    logLine("%sCould not open \"%s\" for reading\n", RIP_TAG, shown.c_str());
    return TYPE_POSTSCRIPT;
  }
  // A mark that starts beyond these bytes is not seen, and the type is then unknown.
  char head[8191];
  std::size_t length = std::fread(head, 1, sizeof head, file.get());
  file.reset();
  int type = guess_file_type(head, length, nullptr);
  const char* what = type == TYPE_PDF ? "PDF" : type == TYPE_POSTSCRIPT ? "POSTSCRIPT" : "UNKNOW";
  logLine("%s %s is %s file\n", RIP_TAG, shown.c_str(), what);
  return type;
}

bool renderableType(const std::string& path, int type) {
  if (type != TYPE_UNKNOWN) return true;
  struct stat st;
  // When stat itself fails, the document gets the second message.
  if (stat(path.c_str(), &st) == 0 && st.st_size == 0) {
    logLine("ERROR: The document is empty, most likely an earlier filter failed\n");
  } else {
    logLine("ERROR: The document is neither PDF nor PostScript, most likely the document is damaged or not a "
            "PDF/PostScript file\n");
  }
  return false;
}
