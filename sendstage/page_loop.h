// The page loop: every page of the job in simplex or duplex order, from the
// wait for its plane file to the removal of its files.
#pragma once

#include <string>

#include "printer_link.h"
#include "send_job.h"

// How the page loop ended.
enum class PagesEnd {
  NotStarted,          // the printer was never locked for the job
  Sent,                // every page that codestage produced was sent
  NoPage,              // codestage ended without producing a single page
  PlaneNotSent,        // a black plane could not be sent: the rest of the job is lost
  CancelledByPrinter,  // the printer cancelled the job during a page
};

// Waits for the first page, then sends the pages in the order of PageOrder.
// Returns when the job goes on to its end at the printer. A job without a
// single page, and a black plane that cannot be sent, are failures: CUPS gets
// an ERROR line naming the likely culprit.
PagesEnd sendPages(SendJob& job, PrinterLink& printer, const std::string& copies);
