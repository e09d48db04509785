/*
 * Runs the printer's side of the conversation on one thread. serve() accepts connections one at a
 * time, and serveConnection() alternates between writing replies that are due and reading what the
 * host sends. takeBytes() feeds the parser and passes raster packages to the page collector and
 * commands to handleCommand(). From there answer() combines script and model into a reply and
 * queues it in the connection's pending list, which writeDue() empties. Lock, script position and
 * raster count outlive a connection; parser and pending replies do not.
 */
#include "sim_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "stream_parser.h"

namespace printersim {
namespace {

// The transcript note in answer() spells out 300 ms, so change both together.
constexpr int kSplitPauseMs = 300;
constexpr std::size_t kReadSize = 65536;

// Owns the descriptor and closes it once; a copy would close it twice.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool sendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send() may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Hang-up and error count as readable, so that the following read() reports them; otherwise poll
// would return at once again and again.
bool readable(const pollfd& p) { return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0; }

// The bytes a scripted item answers with; normal is the printer's own answer.
std::string replyBytes(const ReplyItem& item, const std::string& normal) {
  switch (item.kind) {
    case ReplyItem::Kind::Garbage:
      return garbageReply();
    case ReplyItem::Kind::Long:
      return longReply();
    default:
      // Late and Split have an empty text when the script says "ok", and Normal has none, so they
      // fall back to the printer's own answer.
      return item.text.empty() ? normal : item.text;
  }
}

}  // namespace

// A reply, or a piece of one, waiting for its time.
struct PendingWrite {
  Clock::time_point due;
  std::string bytes;
  std::string logged;  // the whole reply for the "<" line; empty for a second piece
  std::string note;    // written before the "<" line
};

struct PrinterServer::Connection {
  Connection(int fd, int id) : socket(fd), id(id) {}
  Socket socket;
  // Serves as the lock holder's number in the model. serve() counts from 1, so it cannot equal the
  // model's -1 for nobody.
  int id;
  StreamParser parser;
  std::vector<PendingWrite> pending;  // in order of due time
  bool dropNow = false;
  bool hostDone = false;  // the host has closed the connection

  void schedule(PendingWrite write) {
    // upper_bound places a write behind those with the same due time, so equal ones keep their
    // order. A reply due now still overtakes a late one that is already waiting.
    auto at = std::upper_bound(pending.begin(), pending.end(), write.due,
                               [](Clock::time_point due, const PendingWrite& w) { return due < w.due; });
    pending.insert(at, std::move(write));
  }
};

// The script's ppm wins over the command line. model_ must read it before plan_ takes the script
// by move, and dropArmed_ needs plan_ ready, so this relies on the order in which the class
// declares its members.
PrinterServer::PrinterServer(const ServerOptions& options, Script script)
    : options_(options),
      transcript_(options.outDir + "/transcript.txt"),
      stream_(options.outDir + "/stream.bin", std::ios::binary | std::ios::trunc),
      pages_(options.outDir, transcript_),
      model_(script.ppm ? *script.ppm : options.ppm),
      plan_(std::move(script)),
      dropArmed_(plan_.script().dropAfterBytes.has_value()) {}

void PrinterServer::serve(int listenFd, int stopFd) {
  bool stopping = false;
  for (int served = 0; options_.connections == 0 || served < options_.connections;) {
    // Once asked to stop, only connections already waiting are still taken in.
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    // The byte in the stop pipe is not read and would stay readable. Once stopping, the pipe is
    // therefore left out of the poll, and a timeout of 0 ends the loop when no connection is
    // waiting.
    if (::poll(fds, stopping ? 1 : 2, stopping ? 0 : -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (!stopping && readable(fds[1])) {
      stopping = true;
      continue;
    }
    if (!readable(fds[0])) {
      if (stopping) break;
      continue;
    }
    const int fd = ::accept(listenFd, nullptr, nullptr);
    if (fd < 0) continue;
    // Counted after a successful accept, so a failed one does not use up the connection limit.
    Connection connection(fd, ++served);
    transcript_.note("connection " + std::to_string(connection.id) + " opened");
    serveConnection(connection, stopFd, stopping);
    // Undelivered replies, an unfinished message and an incomplete page are noted before the
    // "closed" line. None of them carries over to the next connection.
    dropPending(connection);
    const std::string unfinished = connection.parser.unfinished();
    if (!unfinished.empty()) transcript_.note("malformed: " + unfinished);
    pages_.discard();
    model_.connectionClosed(connection.id);
    transcript_.note("connection " + std::to_string(connection.id) + " closed" +
                     (connection.dropNow ? " by the printer" : ""));
  }
  // Waits for the writer thread, so the notes about the pages come before "printer stopped".
  pages_.finish();
  transcript_.note("printer stopped");
}

// Serves one connection until it ends. When stopFd asks the printer to stop,
// what the host has already sent is still taken in, then the connection ends.
void PrinterServer::serveConnection(Connection& connection, int stopFd, bool& stopping) {
  std::vector<char> buffer(kReadSize);
  while (true) {
    // Comes first in each round, because it may send a reply whose time has come and may find that
    // the host is gone.
    writeDue(connection);
    if (connection.dropNow) return;
    if (connection.hostDone) return;  // replies not yet due are dropped with the connection
    int timeout = stopping ? 0 : -1;
    if (!stopping && !connection.pending.empty()) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(connection.pending.front().due -
                                                                              Clock::now());
      // The cast cuts off fractions, so one millisecond is added: 2.7 ms left becomes a wait of 3,
      // not 2 and a needless extra round. The max keeps an overdue reply from giving a negative
      // timeout, which would wait without end.
      timeout = static_cast<int>(std::max<long long>(0, wait.count() + 1));
    }
    pollfd fds[2] = {{connection.socket.fd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
    // After EINTR the revents are zero, so the round goes on as if nothing had arrived.
    if (::poll(fds, stopping ? 1 : 2, timeout) < 0 && errno != EINTR) return;
    if (!stopping && readable(fds[1])) {
      stopping = true;
      continue;
    }
    if (!readable(fds[0])) {
      if (stopping) return;  // nothing more has arrived
      continue;
    }
    const ssize_t n = ::read(connection.socket.fd(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // End of stream and a read error are treated alike: the host is done.
    if (n <= 0) {
      connection.hostDone = true;
      continue;
    }
    // The raw bytes are saved before parsing, so stream.bin also has what the parser rejects or a
    // scripted drop leaves unhandled. The connections of a run follow each other in the one file.
    stream_.write(buffer.data(), n);
    stream_.flush();
    takeBytes(connection, buffer.data(), static_cast<std::size_t>(n));
  }
}

void PrinterServer::takeBytes(Connection& connection, const char* bytes, std::size_t length) {
  const std::uint64_t dropAt = plan_.script().dropAfterBytes.value_or(0);
  std::size_t offset = 0;
  while (offset < length && !connection.dropNow) {
    // Raster bytes left until the drop: with dropAt 1000 and 900 seen, the limit is 100. The
    // subtraction cannot wrap, because dropArmed_ is cleared as soon as rasterSeen_ reaches
    // dropAt.
    const std::uint64_t limit =
        dropArmed_ ? dropAt - rasterSeen_ : std::numeric_limits<std::uint64_t>::max();
    std::vector<StreamEvent> events;
    const std::uint64_t before = connection.parser.rasterBytes();
    offset += connection.parser.feed(bytes + offset, length - offset, events, limit);
    rasterSeen_ += connection.parser.rasterBytes() - before;
    for (const StreamEvent& event : events) {
      // An earlier command of this batch may have dropped the connection; the events behind it are
      // then not handled.
      if (connection.dropNow) break;
      switch (event.kind) {
        case StreamEvent::Kind::Command:
          handleCommand(connection, event.text);
          break;
        case StreamEvent::Kind::Package:
          transcript_.received(event.text + " [" + std::to_string(event.data.size()) + " bytes];");
          pages_.package(event);
          break;
        case StreamEvent::Kind::Malformed:
          transcript_.note("malformed: " + event.text);
          break;
      }
    }
    // Checked after the events, so packages and commands that came before the limit still take
    // effect. rasterSeen_ counts over all connections, and disarming makes this happen once per
    // run.
    if (dropArmed_ && rasterSeen_ >= dropAt) {
      dropArmed_ = false;
      transcript_.note("connection dropped after " + std::to_string(rasterSeen_) + " bytes of raster data (script)");
      connection.dropNow = true;
    }
  }
}

void PrinterServer::handleCommand(Connection& connection, const std::string& command) {
  transcript_.received(command);
  const std::optional<Query> query = queryOf(command);
  // Other commands are logged and get no reply.
  if (!query) return;
  // The page is in before its end of page is answered: a cancelling answer drops it too.
  if (*query == Query::EndOfPage && pages_.endOfPage()) model_.pageReceived(Clock::now());
  answer(connection, *query);
}

void PrinterServer::answer(Connection& connection, Query query) {
  const Clock::time_point now = Clock::now();
  // The item is used up here, even when it means no reply or a drop. In those two cases the
  // function returns before afterAnswer(), so the lock and the pages stay as they were.
  const ReplyItem item = plan_.next(query);
  using Kind = ReplyItem::Kind;
  if (item.kind == Kind::None) {
    transcript_.note("no reply to " + std::string(queryText(query)) + " (script)");
    return;
  }
  if (item.kind == Kind::Drop) {
    transcript_.note("connection dropped instead of answering " + std::string(queryText(query)) + " (script)");
    connection.dropNow = true;
    return;
  }
  // Asked before afterAnswer() below, so the answer reflects the state the query found.
  const std::string reply = replyBytes(item, model_.normalAnswer(query, connection.id, now));
  if (item.kind == Kind::Late) {
    connection.schedule({now + std::chrono::milliseconds(item.delayMs), reply, reply,
                         "late reply to " + std::string(queryText(query)) + " after " +
                             std::to_string(item.delayMs) + " ms"});
  } else if (item.kind == Kind::Split) {
    // "0002" goes out as "00" and "02". The first piece carries the whole reply for the log, the
    // second an empty one, so the reply is logged once.
    const std::size_t half = reply.size() / 2;
    connection.schedule({now, reply.substr(0, half), reply, "reply written in two pieces 300 ms apart"});
    connection.schedule({now + std::chrono::milliseconds(kSplitPauseMs), reply.substr(half), "", ""});
  } else {
    connection.schedule({now, reply, reply, ""});
  }
  // The state changes now, even if the reply is sent late, and by the code in the reply: a
  // scripted 0002 to a lock request takes a free lock.
  model_.afterAnswer(query, replyCode(reply), connection.id);
  // Sends a reply that is due at once instead of leaving it for the next round.
  writeDue(connection);
}

void PrinterServer::writeDue(Connection& connection) {
  const Clock::time_point now = Clock::now();
  while (!connection.pending.empty() && connection.pending.front().due <= now && !connection.dropNow) {
    PendingWrite write = std::move(connection.pending.front());
    // Taken out before sending, so that after a failure dropPending() does not report the same
    // reply again.
    connection.pending.erase(connection.pending.begin());
    if (!write.note.empty()) transcript_.note(write.note);
    if (!sendAll(connection.socket.fd(), write.bytes)) {
      // A second piece has no logged text, so its own bytes are named instead.
      transcript_.note("reply dropped, connection closed: " + (write.logged.empty() ? write.bytes : write.logged));
      connection.hostDone = true;
      dropPending(connection);
      return;
    }
    // Logged after a successful send, so the transcript has no "<" line for a reply that failed to
    // go out.
    if (!write.logged.empty()) transcript_.sent(write.logged);
  }
}

void PrinterServer::dropPending(Connection& connection) {
  for (const PendingWrite& write : connection.pending) {
    // A second piece is dropped silently, since its reply was logged with the first.
    if (!write.logged.empty()) transcript_.note("reply dropped, connection closed: " + write.logged);
  }
  // Clearing makes a second call harmless: serve() calls this again after a failed send has
  // already done so.
  connection.pending.clear();
}

}  // namespace printersim
