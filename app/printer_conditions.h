// The printer's conditions as sendstage reports them, as IPP
// printer-state-reasons that desktops and phones understand.
//
// sendstage names each condition by its own text: "STATE: +text" while it
// holds, "STATE: -text" when it is cleared, "WARNING:text" for warnings.
// The table of common/printer_reasons.h gives the standard keyword of each
// text; a small table here turns a keyword into PAPPL's reason. The set of
// texts that hold is owned here; the reasons are those of the texts that hold.
// A reply of the printer that it is ready, locked or printing ends the error
// conditions (a jam, an open cover, missing paper...), which sendstage itself
// clears only at the end of the job; supply warnings stay until they are
// cleared. sendstage's own keyword lines ("STATE: +media-jam-error") are left
// aside: the texts already say it.
#pragma once

#include <pappl/pappl.h>

#include <set>
#include <string>

#include "printer_reasons.h"
#include "status_line.h"

// PAPPL's reason for a standard keyword, with or without its severity suffix;
// PAPPL_PREASON_NONE for a keyword PAPPL has no reason for.
pappl_preason_t reasonOfKeyword(const std::string& keyword);

// The reason of one of sendstage's texts; PAPPL_PREASON_NONE for a text with
// no keyword or outside the table.
pappl_preason_t conditionReason(const std::string& text);

// Every reason the table can set.
pappl_preason_t managedReasons();

class PrinterConditions {
 public:
  // Applies one status line; true when the reasons changed.
  bool apply(const StatusLine& line);
  // Forgets every condition (the job has ended); true when the reasons changed.
  bool clear();
  pappl_preason_t reasons() const;

 private:
  std::set<std::string> holding_;
};

// The texts of the replies that say the printer is ready, locked or printing.
bool isNormalStateText(const std::string& text);
