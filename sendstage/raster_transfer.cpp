// Sending a JBIG plane file in packages, and the end of page.
#include "raster_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cups_log.h"
#include "install_paths.h"
#include "job_commands.h"
#include "sendstage_state.h"
#include "status_report.h"
#include "transport.h"
#include "unique_fd.h"
#include "workspace.h"

namespace {

constexpr int SEND_OK = 0;
constexpr int SEND_FAILED = 3;

// End-of-page results.
constexpr int PAGE_ACCEPTED = 0;
constexpr int PAGE_CANCELLED = 6;
constexpr int PAGE_NO_ANSWER = 7;
constexpr int PAGE_PLANE_REQUEST = 9;

// Reads up to length bytes; fewer only at the end of the file or on an error.
long long readFull(int fd, char* into, long long length) {
  long long got = 0;
  while (got < length) {
    ssize_t n = read(fd, into + got, static_cast<std::size_t>(length - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  return got;
}

std::string packageHeader(int plane, long long length) {
  if (device_type != 1 && device_type != 2) return std::string();
  char header[100];
  std::snprintf(header, sizeof header, plane == 1 ? "RasterObject.RedData#%lld=" : "RasterObject.Data#%lld=",
                length);
  return header;
}

// Sends one package: header, the next length bytes of the file and ";", in one write.
int sendPackage(int fd, int plane, long long length) {
  const std::string header = packageHeader(plane, length);
  std::vector<char> area;
  try {
    area.resize(header.size() + static_cast<std::size_t>(length) + 1);
  } catch (const std::bad_alloc&) {
    logLine("%sSorry, not enough memory available(2)!\n", SENDSTAGE_TAG);
    return SEND_FAILED;
  }
  std::memcpy(area.data(), header.data(), header.size());
  long long got = readFull(fd, area.data() + header.size(), length);
  if (got < length) {
    logLine("%sJbigData_Read=%lld,expected=%lld,error\n", SENDSTAGE_TAG, got, length);
    return SEND_FAILED;
  }
  area.back() = ';';
  if (!writePrinter(area.data(), area.size())) {
    logLine("%swrite !=JbigData_Read, error\n", SENDSTAGE_TAG);
    return SEND_FAILED;
  }
  return SEND_OK;
}

}  // namespace

int send_jbigdata(const char* path, int plane, long long size) {
  UniqueFd file(openNoFollow(path, O_RDONLY));
  if (file.get() < 0) {
    int error = errno;
    logLine("%sopen jbig file error %s,error number=%d, reason:%s\n", SENDSTAGE_TAG, escapeControl(path).c_str(),
            error, std::strerror(error));
    return SEND_FAILED;
  }
  if (size < 0) size = 0;
  JbigDataLenth = size;
  const long long fullPackages = size / PACKAGE_SIZE;
  const long long lastSize = size % PACKAGE_SIZE;
  logLine("%sJbigDataLenth=%lld\n", SENDSTAGE_TAG, size);
  logLine("%sPackageNum=%lld\n", SENDSTAGE_TAG, fullPackages + 1);
  logLine("%sLast_PackageSize=%lld\n", SENDSTAGE_TAG, lastSize);

  for (long long i = 0; i <= fullPackages; ++i) {
    cancellationPoint();
    if (sendPackage(file.get(), plane, i < fullPackages ? PACKAGE_SIZE : lastSize) != SEND_OK) return SEND_FAILED;
    logLine("%sSend JBIG Data,Package %lld\n", SENDSTAGE_TAG, i + 1);
    if (device_type == 2) pauseMicros(sleep_time);
  }
  return SEND_OK;
}

int EndOfPage() {
  int status = printf_msg("Event=EndOfPage;");
  logLine("%sEvent=EndOfPage status= %d\n", SENDSTAGE_TAG, status);
  Reply reply = read_reply(END_OF_PAGE_REPLY);
  if (!reply.answered) {
    Flag_communication = 1;
    return PAGE_NO_ANSWER;
  }
  Flag_communication = 0;
  Response_status(reply.code);
  switch (Response_status_lever(reply.code)) {
    case CLASS_CANCELLED: return PAGE_CANCELLED;
    case CLASS_PLANE_REQUEST: return PAGE_PLANE_REQUEST;
    default: return PAGE_ACCEPTED;
  }
}

void CheckEndOfPage() {
  switch (EndOfPage()) {
    case PAGE_NO_ANSWER:
      logLine("%ssend EndOfPage can not receive data and send 3 [_] times:%d;\n", SENDSTAGE_TAG, 1);
      break;
    case PAGE_CANCELLED:
      logLine("%sEndOfPage--CancelJob for received CancelJob;\n", SENDSTAGE_TAG);
      if (CancelJobOK() == 0) Flag_CancelJob = 1;
      break;
    case PAGE_PLANE_REQUEST:
      logLine("%sEndofPage--Red data needs to be resent;\n", SENDSTAGE_TAG);
      Flag_ResendJob = 1;
      break;
    default:
      Flag_ResendJob = 0;
      break;
  }
  if (device_type == 2) pauseMicros(sleep_time);
}

int selectfile(const struct dirent* entry) {
  const std::string extension = ".jbg";
  const std::string name = entry->d_name;
  const std::string prefix = JobIdChar + "-";
  if (JobIdChar.empty() || name.size() < prefix.size() + extension.size()) return 0;
  return name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}
