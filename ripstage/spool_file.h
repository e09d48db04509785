// Spooling the document from standard input into a file of its own, which
// the page count, the document scan and Ghostscript can open as often as
// they need. The name is "<tmp>/kr730xd_d00-XXXXXX.pdf" for USB printers and
// "<tmp>/kr730xdn_d00-XXXXXX.pdf" otherwise, whatever the document type.
#pragma once

#include <cstddef>
#include <string>

// The temporary directory: TMPDIR when writable, else "/tmp"; chosen once per
// process. Empty when neither is writable.
std::string temp_dir();

// Writes first (when firstLength > 0), then everything else readable from in.
// 1 when every read and write went through, 0 otherwise.
int copy_file(int out, int in, const char* first, std::size_t firstLength);

// Spools the document read from inFd; the spool file's path, or an empty text
// when the file could not be created, the document not be read or the file
// not be written whole: then the ERROR line for CUPS has been written and the
// partial file is removed. currentFile holds the path while the file exists.
std::string spoolDocument(int inFd);

// spoolDocument() of standard input.
std::string getTempPDFfile();
