// Sending a JBIG plane file in packages, and the end of page.
#include "raster_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "cups_log.h"
#include "job_commands.h"
#include "unique_fd.h"
#include "workspace.h"

namespace {

// Reads up to length bytes; fewer only at the end of the file or on an error.
long long readFull(int fd, char* into, long long length) {
  long long got = 0;
  // read may deliver less than asked, so the loop goes on from the bytes already stored. A signal
  // handler installed without SA_RESTART can interrupt it with EINTR, which is retried here and
  // not taken for an error.
  while (got < length) {
    ssize_t n = read(fd, into + got, static_cast<std::size_t>(length - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// The header of a package; none with connection kind 0.
std::string packageHeader(int deviceType, Plane plane, long long length) {
  if (deviceType != 1 && deviceType != 2) return std::string();
  char header[100];
  std::snprintf(header, sizeof header,
                plane == Plane::Red ? "RasterObject.RedData#%lld=" : "RasterObject.Data#%lld=", length);
  return header;
}

// Sends one package: header, the next length bytes of the file and ";", in one write.
bool sendPackage(PrinterLink& link, int fd, Plane plane, long long length) {
  const std::string header = packageHeader(link.device_type, plane, length);
  std::vector<char> area;
  try {
    // Header, data and the closing semicolon share one buffer, so a single write carries the whole
    // package. A black package of 32768 bytes has the 24-character header
    // "RasterObject.Data#32768=" and takes 24 + 32768 + 1 = 32793 bytes.
    area.resize(header.size() + static_cast<std::size_t>(length) + 1);
  } catch (const std::bad_alloc&) {
    link.debug("Sorry, not enough memory available(2)!\n");
    return false;
  }
  std::memcpy(area.data(), header.data(), header.size());
  const long long got = readFull(fd, area.data() + header.size(), length);
  // The header already states the length, so a file that ends early must stop the package before
  // anything of it is written. Packages sent earlier stay sent.
  if (got < length) {
    link.debug("JbigData_Read=%lld,expected=%lld,error\n", got, length);
    return false;
  }
  area.back() = ';';
  if (!link.writeData(area.data(), area.size())) {
    link.debug("write !=JbigData_Read, error\n");
    return false;
  }
  return true;
}

}  // namespace

SendResult send_jbigdata(PrinterLink& link, const std::string& path, Plane plane, long long size) {
  UniqueFd file(openNoFollow(path.c_str(), O_RDONLY));
  if (!file.valid()) {
    // errno is copied at once because the calls that build the log line may change it.
    const int error = errno;
    link.debug("open jbig file error %s,error number=%d, reason:%s\n", escapeControl(path).c_str(), error,
               std::strerror(error));
    return SendResult::Failed;
  }
  const long long JbigDataLenth = size < 0 ? 0 : size;  // the length of the plane being sent
  // A plane of 70000 bytes gives two full packages and a last one of 70000 - 65536 = 4464 bytes,
  // so three are sent.
  const long long fullPackages = JbigDataLenth / PACKAGE_SIZE;
  const long long lastSize = JbigDataLenth % PACKAGE_SIZE;
  link.debug("JbigDataLenth=%lld\n", JbigDataLenth);
  link.debug("PackageNum=%lld\n", fullPackages + 1);
  link.debug("Last_PackageSize=%lld\n", lastSize);

  // The bound is inclusive because the last pass sends the remainder. With a size of 0 or an exact
  // multiple of PACKAGE_SIZE that remainder is 0, and the closing package carries only its header
  // and the semicolon.
  for (long long i = 0; i <= fullPackages; ++i) {
    link.cancellationPoint();
    if (!sendPackage(link, file.get(), plane, i < fullPackages ? PACKAGE_SIZE : lastSize)) return SendResult::Failed;
    link.debug("Send JBIG Data,Package %lld\n", i + 1);
    link.networkPause();
  }
  return SendResult::Sent;
}

Reply EndOfPage(PrinterLink& link) { return ask(link, "Event=EndOfPage;", END_OF_PAGE_REPLY); }

// Maps the reply of one end-of-page exchange to a page answer. The flag news is taken from the
// reply first, and the result of the cancel query is added to it only when the printer reports a
// cancelled job. Any other answered class counts as accepted.
PageEnd CheckEndOfPage(PrinterLink& link) {
  const Reply reply = EndOfPage(link);
  PageEnd end;
  end.news = answerNews(reply);
  if (!reply.answered) {
    end.answer = PageAnswer::NoAnswer;
    link.debug("send EndOfPage can not receive data and send 3 [_] times:%d;\n", 1);
  } else if (reply.statusClass == StatusClass::Cancelled) {
    end.answer = PageAnswer::Cancelled;
    link.debug("EndOfPage--CancelJob for received CancelJob;\n");
    end.news.add(CancelJobOK(link));
  } else if (reply.statusClass == StatusClass::PlaneRequest) {
    end.answer = PageAnswer::PlaneRequest;
    link.debug("EndofPage--Red data needs to be resent;\n");
  } else {
    end.answer = PageAnswer::Accepted;
  }
  link.networkPause();
  return end;
}

bool selectfile(const std::string& name, const std::string& JobIdChar) {
  const std::string extension = ".jbg";
  const std::string prefix = JobIdChar + "-";
  // The length test keeps prefix and extension from overlapping and the subtraction below from
  // wrapping around. The dash in the prefix keeps job 12 from claiming "123-1.jbg".
  if (JobIdChar.empty() || name.size() < prefix.size() + extension.size()) return false;
  return name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}
