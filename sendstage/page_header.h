// The page header: the fourteen settings sent before the raster of every page.
#pragma once

#include <string>
#include <vector>

// The settings in the order sent, from the job's choices.
std::vector<std::string> pageHeaderCommands(const char* copies, const char* pageSizeName, int isDuplex,
                                            int resolutionChoice, int isMediaType, int isInputSlot);

// Sends the header of the current job (choices from the process-wide state).
void StartPageHeader(const char* copies, const char* pageSizeName);
