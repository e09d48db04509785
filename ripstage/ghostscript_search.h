// Which Ghostscript program to run: the driver's own copy in the install
// directory, else the program named by GHOSTSCRIPT, else the first "gs" that
// is a regular file in a PATH directory, else "/usr/bin/gs".
#pragma once

#include <string>

// Sets program to the Ghostscript to run; gsfilePth is the driver's own copy.
// False, with the ERROR line for CUPS written, when a "gs" entry of PATH
// cannot be examined for another reason than its absence.
bool findGhostscriptProg(const std::string& gsfilePth, std::string& program);
