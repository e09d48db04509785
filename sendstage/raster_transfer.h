// Sending a JBIG plane file in packages, and the end of page.
#pragma once

#include <dirent.h>

inline constexpr long PACKAGE_SIZE = 32768;

// Sends the plane file at path (plane 0 black, 1 red) of the given size to
// standard output as packages. 0 when every package was written, 3 otherwise.
int send_jbigdata(const char* path, int plane, long long size);

// One end-of-page exchange: 6 cancelled, 9 plane data requested, 7 no answer, 0 otherwise.
int EndOfPage();
// Sends the end of page and sets Flag_ResendJob / Flag_CancelJob from the answer.
void CheckEndOfPage();

// Workspace scan filter: this job's plane files only ("<job>-...jbg").
int selectfile(const struct dirent* entry);
