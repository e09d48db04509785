// The page loop: every page of the job in simplex or duplex order, from the
// wait for its plane file to the removal of its files.
#pragma once

#include <string>

// The first page sent: 2 for duplex, otherwise 1.
int firstPage(int duplex);

// The page sent after page p, or 0 when p was the last. Duplex sends each pair
// even page first, and a last odd page alone: 2, 1, 4, 3, 5.
int nextPage(int p, int pageCount, int duplex);

// Sends the pages from the first on. Returns when the job goes on to its end
// at the printer: all pages sent, a black plane could not be sent, codestage
// ended without a page, or the printer cancelled the job.
void sendPages(const std::string& copies, int pageCount);
