// The PostScript that Ghostscript runs before the document.
//
// Copies: every page is rendered exactly once, since the printer makes the
// copies from the page header. The prologue sets NumCopies 1 as a device
// parameter (an integer NumCopies makes Ghostscript ignore #copies) and
// replaces setpagedevice by one that drops NumCopies from every request,
// working on a copy of the request, which may be read-only. Documents that
// save setpagedevice and put their own in its place (pstops with number-up)
// keep working: they save this one.
//
// Geometry: the translation of the page box, and for a landscape box the
// quarter turn onto the portrait page, is the Install procedure of the page
// device. Ghostscript makes the matrix that Install leaves the device's
// default matrix, so it holds on every page: showpage, initgraphics and
// initmatrix return to it, and a later setpagedevice (pstops sets the page
// size in the document setup) installs it again. A document's own Install is
// run after it. -g and -r fix the page size and resolution, so no request of
// the document changes the size of the page files.
#pragma once

#include <string>

std::string renderPrologue(const std::string& pstrans);
