/*
 * Turns the values returned by the printer commands into the job's flags, with one overload for
 * each kind of outcome. The page and poll overloads apply their FlagNews part first, then add what
 * is their own.
 */
#include "job_flags.h"

#include "status_report.h"

void noteOutcome(SendJob& job, LockOutcome outcome) {
  job.Flag_Lock = outcome == LockOutcome::Locked ? 1 : 0;
  if (outcome == LockOutcome::Unanswered) job.Flag_communication = 1;
  if (outcome == LockOutcome::FingerprintRefused) recordFingerprintFailure(job);
}

// A connection value other than these two leaves Flag_communication as an earlier command set it.
void noteOutcome(SendJob& job, const FlagNews& news) {
  if (news.cancelConfirmed) job.Flag_CancelJob = 1;
  if (news.connection == ConnectionNews::Answered) job.Flag_communication = 0;
  if (news.connection == ConnectionNews::Unanswered) job.Flag_communication = 1;
}

void noteOutcome(SendJob& job, const PageEnd& end) {
  noteOutcome(job, end.news);
  if (end.answer == PageAnswer::PlaneRequest) job.Flag_ResendJob = 1;
  if (end.answer == PageAnswer::Accepted) job.Flag_ResendJob = 0;
}

void noteOutcome(SendJob& job, const PollEnd& end) {
  noteOutcome(job, end.news);
  if (end.locked) job.Flag_Lock = 1;
}

void recordFingerprintFailure(const SendJob& job) {
  writeFile(job.PrinterStateFilePth.c_str(), job.JobIdChar.c_str(), job.PrinterName.c_str(),
            FINGERPRINT_FAILURE_TEXT);
}
