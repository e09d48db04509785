// The simulated printer on its listening socket: serves one connection after
// another, answers the queries, writes the transcript, the page files and a
// copy of every byte received (DIR/stream.bin).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "page_collector.h"
#include "printer_model.h"
#include "sim_script.h"
#include "transcript.h"

namespace printersim {

struct ServerOptions {
  std::string outDir;
  int connections = 1;  // 0: no limit
  int ppm = 0;
};

class PrinterServer {
 public:
  PrinterServer(const ServerOptions& options, Script script);
  bool ready() const { return transcript_.ok() && stream_.good(); }

  // Serves connections accepted on listenFd until the connection limit is
  // reached or stopFd becomes readable.
  void serve(int listenFd, int stopFd);

 private:
  struct Connection;
  void serveConnection(Connection& connection, int stopFd, bool& stopping);
  void takeBytes(Connection& connection, const char* bytes, std::size_t length);
  void handleCommand(Connection& connection, const std::string& command);
  void answer(Connection& connection, Query query);
  void writeDue(Connection& connection);
  void dropPending(Connection& connection);

  ServerOptions options_;
  Transcript transcript_;
  std::ofstream stream_;  // every byte received, on every connection, in order
  PageCollector pages_;
  PrinterModel model_;
  ReplyPlan plan_;
  bool dropArmed_;             // the drop rule fires once
  std::uint64_t rasterSeen_ = 0;  // raster bytes over the whole run
};

}  // namespace printersim
