// Waiting for codestage: the start gate before the first page, and the wait
// for the plane file of each page. Every pause and take is a cancellation point.
#pragma once

#include <string>

struct SendJob;

// Size in bytes of a regular file (links are not followed), -1 when there is none.
long long planeFileSize(const std::string& path);

// Waits until plane files of the job begin to appear in the workspace. False
// when codestage has ended without producing the first page: the job then ends.
bool passStartGate(SendJob& job, int firstPage);

enum class PageWait { Ready, NoMorePages };

// Waits until the black plane file fnin of the page is complete and announced
// on the job channel. NoMorePages when codestage has ended without it.
PageWait waitForPage(SendJob& job, const std::string& fnin);
