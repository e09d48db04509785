// The page header: the fourteen settings sent before the raster of every page.
#pragma once

#include <string>
#include <vector>

#include "printer_link.h"
#include "send_job.h"

// The settings in the order sent, from the copies text and the job's choices.
std::vector<std::string> pageHeaderCommands(const char* copies, const JobChoices& choices);

// Sends the header, each setting with its drain status in the log.
void StartPageHeader(PrinterLink& link, const char* copies, const JobChoices& choices);
