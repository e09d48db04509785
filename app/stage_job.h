// One job printed by the driver's stages: the programs started as cupsd
// starts a queue's filters, their printer data pumped to the PAPPL device,
// their status lines turned into the printer's state reasons and the job's
// message, the cancellation of the job passed on to them as SIGTERM, and
// nothing of the job left behind at the end.
#pragma once

#include <pappl/pappl.h>

#include <memory>
#include <string>
#include <vector>

#include "device_pump.h"
#include "printer_conditions.h"
#include "stage_chain.h"

class StageJob {
 public:
  StageJob(pappl_job_t* job, pappl_device_t* device);
  // Ends what still runs and removes what the job left in the workspace.
  ~StageJob();
  StageJob(const StageJob&) = delete;
  StageJob& operator=(const StageJob&) = delete;

  // The job id the stages see, and the driver tree they work in.
  const std::string& stageJobId() const { return stageJobId_; }
  const std::string& workspace() const { return workspace_; }
  const pappl_pr_options_t& options() const { return *options_; }

  // The CUPS filter arguments of the job (queue, job id, user, title,
  // copies, options) and the environment of its stages.
  std::vector<std::string> filterArguments() const;
  std::vector<std::string> stageEnvironment(const std::string& contentType) const;

  // Starts the programs (paths in chain order); false when they cannot be started.
  bool start(const std::vector<std::string>& programs, int documentFd, const std::string& contentType);
  // Runs until every stage has ended; a cancellation of the job reaches the
  // stages as SIGTERM, and stages that do not end within a bounded time are killed.
  void run();
  // The job printed: every stage ended with status 0, pages reached the
  // printer, no stage reported an error and the printer did not cancel it.
  bool printed() const;
  // Why it did not print, for the job's message.
  std::string failure() const;
  bool cancelled() const { return cancelSent_; }
  // Whether run() counts the pages that reached the printer as the job's
  // impressions (PAPPL counts the pages of raster jobs itself).
  void setCountsImpressions(bool counts) { countsImpressions_ = counts; }

 private:
  void readStatus();
  void applyLine(const std::string& line);
  void showReasons();
  void cleanUp();

  pappl_job_t* job_;
  pappl_printer_t* printer_;
  pappl_device_t* device_;
  std::string stageJobId_;
  std::string workspace_;
  std::string tempDir_;
  std::string ppdOptions_;
  std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t*)> options_;
  StageChain chain_;
  PrinterConditions conditions_;
  std::string pendingStatus_;
  bool started_ = false;
  bool countsImpressions_ = true;
  bool statusEnded_ = false;
  bool cancelSent_ = false;
  bool cancelledAtPrinter_ = false;
  bool deviceFailed_ = false;
  int pagesEnded_ = 0;
  std::string errorText_;
};
