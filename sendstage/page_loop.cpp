#include "page_loop.h"

#include <unistd.h>

#include "cups_log.h"
#include "debug_line.h"
#include "install_paths.h"
#include "job_commands.h"
#include "job_flags.h"
#include "page_header.h"
#include "page_order.h"
#include "page_wait.h"
#include "raster_transfer.h"
#include "workspace.h"

namespace {

constexpr int RED_PLANE_ATTEMPTS = 3;

enum class PageResult { Sent, NeverCame, NotSent, CancelledByPrinter };

long long sizeToSend(const std::string& path) {
  const long long size = planeFileSize(path);
  return size < 0 ? 0 : size;
}

void removePageFiles(const std::string& fnin, const std::string& fRednin) {
  unlink(fnin.c_str());
  unlink(fRednin.c_str());
}

// The end of page, its answer noted in the job's flags.
void endPage(SendJob& job, PrinterLink& printer) { noteOutcome(job, CheckEndOfPage(printer)); }

// The printer asks for the red plane after the end of page: try it, at most
// three times. No stage writes a red plane, so the attempt normally finds no
// file; either way the page goes on.
void answerRedPlaneRequests(SendJob& job, PrinterLink& printer, const std::string& fRednin) {
  for (int k = 0; job.Flag_ResendJob == 1; ++k) {
    if (k >= RED_PLANE_ATTEMPTS) {
      debugLine("mInc=%d;break for send red again and goto canclejob;\n", k);
      return;
    }
    const SendResult sent = send_jbigdata(printer, fRednin, Plane::Red, sizeToSend(fRednin));
    debugLine(sent == SendResult::Failed ? "red data send error!!the resent time = %d\n"
                                         : "red data send ok!!the resent time = %d\n",
              k + 1);
    endPage(job, printer);
  }
}

// The printer cancelled the job during the page.
void endCancelledPage(SendJob& job, PrinterLink& printer, const std::string& fnin, const std::string& fRednin) {
  job.Flag_CancelJob = 0;
  debugLine("canceljob flag=%d;\n", job.Flag_CancelJob);
  logRaw("STATE: +正在删除临时文件\n");
  removePageFiles(fnin, fRednin);
  logRaw("STATE: -正在删除临时文件\n");
  debugLine("Job Cancelled,JBIG files have been removed;\n");
  noteOutcome(job, CheckStatus(printer));
  debugLine("JobCancelled!\n");
}

// One page: wait for it, header (the first page's went before the start
// gate), black plane, end of page, red plane requests, removal of its files.
PageResult sendPage(SendJob& job, PrinterLink& printer, int page, bool isFirst, const std::string& copies) {
  const std::string fnin = blackPlanePath(workspaceDir(), job.JobIdChar, page);
  const std::string fRednin = redPlanePath(workspaceDir(), job.JobIdChar, page);
  debugLine("fnin=%s;fRednin=%s;\n", fnin.c_str(), fRednin.c_str());

  if (waitForPage(job, fnin) == PageWait::NoMorePages) return PageResult::NeverCame;
  if (!isFirst) StartPageHeader(printer, copies.c_str(), job.choices);

  debugLine("(black)start send black jbig!\n");
  const SendResult sent = send_jbigdata(printer, fnin, Plane::Black, sizeToSend(fnin));
  if (sent == SendResult::Failed) {
    debugLine("retsend = %d,goto LoopEndOfPage!!\n", static_cast<int>(sent));
    logLine("ERROR: Page %d could not be sent to the printer, so the rest of the job is lost, most likely the "
            "connection to the printer broke or the page's plane file was removed during the job\n",
            page);
    return PageResult::NotSent;
  }
  debugLine("black data send ok!!\n");
  endPage(job, printer);
  answerRedPlaneRequests(job, printer, fRednin);
  ++job.pageCont;

  if (job.Flag_CancelJob != 0) {
    endCancelledPage(job, printer, fnin, fRednin);
    return PageResult::CancelledByPrinter;
  }
  removePageFiles(fnin, fRednin);
  debugLine("PageInc=%d;\n", page);
  return PageResult::Sent;
}

PagesEnd noPageCame() {
  logRaw("ERROR: Nothing was printed: no page came from the driver's earlier stages, most likely Ghostscript "
         "could not render the document or ripstage or codestage failed (see their lines in the job's log)\n");
  return PagesEnd::NoPage;
}

}  // namespace

PagesEnd sendPages(SendJob& job, PrinterLink& printer, const std::string& copies) {
  PageOrder order(job.choices.isDuplex);
  if (!passStartGate(job, order.page())) return noPageCame();
  bool isFirst = true;
  while (order.page() != 0) {
    switch (sendPage(job, printer, order.page(), isFirst, copies)) {
      case PageResult::Sent:
        isFirst = false;
        order.sent();
        if (order.page() != 0) debugLine("-----end----PageInc=%d;\n", order.page());
        break;
      case PageResult::NeverCame:
        order.neverCame();
        break;
      case PageResult::NotSent:
        return PagesEnd::PlaneNotSent;
      case PageResult::CancelledByPrinter:
        return PagesEnd::CancelledByPrinter;
    }
  }
  return isFirst ? noPageCame() : PagesEnd::Sent;
}
