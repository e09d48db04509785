// sendstage's use of the job channel: opening it, taking the numbers that
// ripstage puts, and removing it at the end of the job.
#pragma once

#include <string>

struct SendJob;

// Opens the channel of the job, creating it only when no stage has done so
// yet. Set-up is retried with a pause, a bounded number of times. False when
// it could not be had.
bool openJobChannel(SendJob& job);

// Takes the copies text (kind 2) and the page count text (kind 4): waits until
// a usable number has been put. A cancellation point while it waits.
std::string takeCopies(SendJob& job);
std::string takePageCount(SendJob& job);

// True for a take that holds no item: empty, a single blank, or "0".
bool isEmptyItem(const char* text);

// Detaches and removes the channel, once; failures are logged and change nothing.
void removeJobChannel(SendJob& job);
