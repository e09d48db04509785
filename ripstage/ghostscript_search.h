// Which Ghostscript program to run: the driver's own copy in the install
// directory, else the program named by GHOSTSCRIPT, else the first "gs" that
// is a regular file in a PATH directory, else "/usr/bin/gs".
#pragma once

#include <string>

// Sets program to the Ghostscript to run. A "gs" entry of PATH whose status
// cannot be read for another reason than its absence ends ripstage.
void findGhostscriptProg(std::string& program);
