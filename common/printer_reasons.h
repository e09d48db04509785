// The printer conditions that sendstage reports by their own texts, and the
// standard IPP printer-state-reasons keyword each of them means.
//
// sendstage names a condition by a text of the printer's status table
// ("STATE: +text", "WARNING:text"). IPP clients and desktop print dialogs
// understand keywords such as "media-jam-error", which they translate, so
// sendstage writes the keyword beside the text, and the printer application
// shows it as its own printer-state-reasons. Both read this one table.
#pragma once

#include <string_view>
#include <vector>

struct PrinterReason {
  const char* text;     // sendstage's text, byte for byte
  const char* keyword;  // the standard keyword with its severity suffix ("-error",
                        // "-warning", "-report"); nullptr when the text is no
                        // condition of the printer (the job was deleted, ...)
  bool endedByNormalReply;  // a reply that the printer is ready, locked or
                            // printing ends it (the error conditions, unlike the
                            // supply warnings that stay until cleared)
};

// The row of a text; nullptr for a text outside the table (the fingerprint
// prompts and results, the status texts).
const PrinterReason* printerReasonOf(std::string_view text);

// Every text of the table, in the order of the table.
std::vector<const char*> printerReasonTexts();

// The standard keyword of a text; nullptr when it has none.
const char* standardReasonOf(std::string_view text);

// Every keyword of the table, each once, in the order of the table.
std::vector<const char*> standardReasonKeywords();

// Whether text is one of the table's keywords.
bool isStandardReasonKeyword(std::string_view text);
