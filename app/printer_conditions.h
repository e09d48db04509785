// The printer's conditions as sendstage reports them, as IPP
// printer-state-reasons that desktops and phones understand.
//
// sendstage names each condition by its own text: "STATE: +text" while it
// holds, "STATE: -text" when it is cleared, "WARNING:text" for warnings.
// A table gives the standard reason of each text. The set of texts that hold
// is owned here; the reasons are those of the texts that hold. A reply of the
// printer that it is ready, locked or printing ends the error conditions (a
// jam, an open cover, missing paper...), which sendstage itself clears only
// at the end of the job; supply warnings stay until they are cleared.
#pragma once

#include <pappl/pappl.h>

#include <set>
#include <string>

#include "status_line.h"

struct ConditionRow {
  const char* text;         // sendstage's text
  pappl_preason_t reason;   // the standard reason, PAPPL_PREASON_NONE for none
  bool error;               // ended by a ready, locked or printing reply
};

// The row of a text; nullptr for a text outside the table.
const ConditionRow* conditionRow(const std::string& text);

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
