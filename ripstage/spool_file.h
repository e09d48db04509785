// Spooling the document from standard input into a file of its own, which
// the page count, the document scan and Ghostscript can open as often as
// they need. The name is "<tmp>/kr730xd_d00-XXXXXX.pdf" for USB printers and
// "<tmp>/kr730xdn_d00-XXXXXX.pdf" otherwise, whatever the document type.
#pragma once

#include <cstddef>
#include <string>

#include "cancellation.h"

// The spool file while it exists on disk (also before its final rename). It
// is removed by the job's end steps, and at the latest with its owner.
class SpoolFile {
 public:
  SpoolFile() = default;
  ~SpoolFile() { remove(); }
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // The file now has this name; empty: there is none.
  void set(const std::string& path) { path_ = path; }
  const std::string& path() const { return path_; }
  // Removes the file, if there is one, and forgets it.
  void remove();

 private:
  std::string path_;
};

// The temporary directory: TMPDIR when writable, else "/tmp"; empty when
// neither is writable. Asked once per job, by the spooling.
std::string temp_dir();

// Writes first (when firstLength > 0), then everything else readable from in;
// the reads are cancellation points (JobStopped). 1 when every read and write
// went through, 0 otherwise.
int copy_file(int out, int in, const char* first, std::size_t firstLength, const StopToken& token);

// Spools the document read from inFd into a new file whose template follows
// device_type; currentFile holds the file while it exists. The spool file's
// path, or an empty text when the file could not be created, the document not
// be read or the file not be written whole: then the ERROR line for CUPS has
// been written and the partial file is removed. Every read is a cancellation
// point (JobStopped; the file stays with currentFile).
std::string spoolDocument(int inFd, int device_type, SpoolFile& currentFile, const StopToken& token);
