/*
 * Turns copies, page count and expected page size into decimal text and stores them in the job
 * channel. Each put sets its flag in job.announced, and after a failure announceRemaining reads
 * the flags to fill in only what is absent. The announcements of a running job do not look at
 * channelReady, so openJobChannel belongs before them.
 */
#include "announcements.h"

#include <algorithm>
#include <string>

#include "cups_log.h"
#include "ripstage_job.h"

namespace {

// Puts value, raised to 1 when below, as kind; done records that it was put.
void put(RipJob& job, int value, const char* what, int kind, bool& done) {
  if (value < 1) {
    logLine("%sannounced %s %d raised to 1\n", RIP_DEBUG_TAG, what, value);
    value = 1;
  }
  std::string text = std::to_string(value);
  job.channel.produce(text.c_str(), kind, RIP_TAG);
  done = true;
}

}  // namespace

void openJobChannel(RipJob& job) {
  int result = job.channel.initsender_jid(RIP_TAG, job.JobId);
  if (result != 1) logLine("%sjob channel set-up returned %d\n", RIP_DEBUG_TAG, result);
  job.announced.channelReady = (result == 1);
}

void announceCopies(RipJob& job, int copies) {
  put(job, copies, "copies", KIND_COPIES, job.announced.copies);
  // Asked after the flag is set: when this throws, copies already count as put and
  // announceRemaining does not put them a second time.
  job.token.check();
}

void announcePageCount(RipJob& job, int pages) {
  put(job, pages, "page count", KIND_PAGES, job.announced.pageCount);
  job.token.check();
}

void announceSize(RipJob& job, int size) {
  put(job, size, "page size", KIND_SIZE, job.announced.size);
  job.token.check();
}

int copiesToAnnounce(const DocumentScan& scan) {
  int copies = scan.found_copies ? std::max(scan.copies, 1) : 1;
  if (scan.found_copies) {
    logLine("%s shared memory copies=%d \n", RIP_TAG, copies);
  } else {
    logLine("%s found_copies=FALSE shared memory copies=%d \n", RIP_TAG, copies);
  }
  return copies;
}

int pageCountToAnnounce(const DocumentScan& scan, bool isPdf, int pdfPages) {
  int pages;
  if (!scan.found_pages) {
    // Both -1 (no count found) and 0 (not a PDF) fall through to 1 here.
    pages = (isPdf && pdfPages >= 1) ? pdfPages : 1;
    logLine("%s found_pages=FALSE shared memory pagescount=%d \n", RIP_TAG, pages);
  } else if (isPdf && pdfPages >= 1 && scan.pages != pdfPages) {
    // With 12 stated and 10 counted the result is 10. With a count of -1 the last branch keeps the
    // 12.
    pages = pdfPages;
    logLine("[ripstage] shared memory pagescount=%d ,pdfPages=\n", pages);
  } else {
    pages = std::max(scan.pages, 1);
    logLine("%s shared memory pagescount=%d \n", RIP_TAG, pages);
  }
  return pages;
}

void announceDocumentCopies(RipJob& job, const DocumentFacts& facts) {
  announceCopies(job, copiesToAnnounce(facts.scan));
}

void announceDocumentPages(RipJob& job, const DocumentFacts& facts) {
  announcePageCount(job, pageCountToAnnounce(facts.scan, facts.type == TYPE_PDF, facts.pdfPages));
}

void announceRemaining(RipJob& job, int size) {
  if (!job.announced.channelReady) openJobChannel(job);
  // The set-up may have failed again, and then there is no channel to put into.
  if (!job.announced.channelReady) return;
  if (!job.announced.copies) put(job, 1, "copies", KIND_COPIES, job.announced.copies);
  if (!job.announced.pageCount) put(job, 1, "page count", KIND_PAGES, job.announced.pageCount);
  if (!job.announced.size) put(job, size, "page size", KIND_SIZE, job.announced.size);
}
