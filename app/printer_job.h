// Documents the stages print as under CUPS: PDF and PostScript run through
// CUPS's own first filter (pdftopdf or pstops) and the three stages; raw
// printer data goes to the printer unchanged, as on a raw queue.
#pragma once

#include <pappl/pappl.h>

// The PDF and PostScript documents, with their first filter.
struct DocumentChain {
  const char* format;     // MIME type of the document
  const char* prefilter;  // the CUPS filter that comes before ripstage
};
inline constexpr DocumentChain kDocumentChains[] = {
    {"application/pdf", "pdftopdf"},
    {"application/postscript", "pstops"},
};

// PAPPL's filter callback for a document of one of the chains (data: its DocumentChain).
bool printDocument(pappl_job_t* job, pappl_device_t* device, void* data);

// PAPPL's print-file callback for the printer's own data.
bool printRawFile(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
