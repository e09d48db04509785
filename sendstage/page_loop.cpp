#include "page_loop.h"

#include <unistd.h>

#include "cups_log.h"
#include "debug_line.h"
#include "install_paths.h"
#include "job_commands.h"
#include "page_header.h"
#include "page_order.h"
#include "page_wait.h"
#include "raster_transfer.h"
#include "sendstage_state.h"
#include "workspace.h"

namespace {

constexpr int BLACK_PLANE = 0;
constexpr int RED_PLANE = 1;
constexpr int SEND_FAILED = 3;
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

// The printer asks for the red plane after the end of page: try it, at most
// three times. No stage writes a red plane, so the attempt normally finds no
// file; either way the page goes on.
void answerRedPlaneRequests(const std::string& fRednin) {
  for (int k = 0; Flag_ResendJob == 1; ++k) {
    if (k >= RED_PLANE_ATTEMPTS) {
      debugLine("mInc=%d;break for send red again and goto canclejob;\n", k);
      return;
    }
    if (send_jbigdata(fRednin.c_str(), RED_PLANE, sizeToSend(fRednin)) == SEND_FAILED) {
      debugLine("red data send error!!the resent time = %d\n", k + 1);
    } else {
      debugLine("red data send ok!!the resent time = %d\n", k + 1);
    }
    CheckEndOfPage();
  }
}

// The printer cancelled the job during the page.
void endCancelledPage(const std::string& fnin, const std::string& fRednin) {
  Flag_CancelJob = 0;
  debugLine("canceljob flag=%d;\n", Flag_CancelJob);
  logRaw("STATE: +正在删除临时文件\n");
  removePageFiles(fnin, fRednin);
  logRaw("STATE: -正在删除临时文件\n");
  debugLine("Job Cancelled,JBIG files have been removed;\n");
  CheckStatus();
  debugLine("JobCancelled!\n");
}

// One page: wait for it, header (the first page's went before the start
// gate), black plane, end of page, red plane requests, removal of its files.
PageResult sendPage(int page, bool isFirst, const std::string& copies) {
  const std::string fnin = blackPlanePath(workspaceDir(), JobIdChar, page);
  const std::string fRednin = redPlanePath(workspaceDir(), JobIdChar, page);
  debugLine("fnin=%s;fRednin=%s;\n", fnin.c_str(), fRednin.c_str());

  if (waitForPage(fnin) == PageWait::NoMorePages) return PageResult::NeverCame;
  if (!isFirst) StartPageHeader(copies.c_str(), PageSizeName.c_str());

  debugLine("(black)start send black jbig!\n");
  const int sent = send_jbigdata(fnin.c_str(), BLACK_PLANE, sizeToSend(fnin));
  if (sent == SEND_FAILED) {
    debugLine("retsend = %d,goto LoopEndOfPage!!\n", sent);
    logLine("ERROR: Page %d could not be sent to the printer, so the rest of the job is lost, most likely the "
            "connection to the printer broke or the page's plane file was removed during the job\n",
            page);
    return PageResult::NotSent;
  }
  debugLine("black data send ok!!\n");
  CheckEndOfPage();
  answerRedPlaneRequests(fRednin);
  ++pageCont;

  if (Flag_CancelJob != 0) {
    endCancelledPage(fnin, fRednin);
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

PagesEnd sendPages(const std::string& copies) {
  PageOrder order(isDuplex);
  if (!passStartGate(order.page())) return noPageCame();
  bool isFirst = true;
  while (order.page() != 0) {
    switch (sendPage(order.page(), isFirst, copies)) {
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
