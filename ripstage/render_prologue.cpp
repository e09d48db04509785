/*
 * Builds the prologue as one string: a first setpagedevice call, then the redefinition. pstrans is
 * pasted unchecked into both Install procedures, so its braces and parentheses must balance.
 */
#include "render_prologue.h"

std::string renderPrologue(const std::string& pstrans) {
  const std::string install = "{ " + pstrans + " }";
  return "<< /NumCopies 1 /Install " + install +
         " >> setpagedevice "
         "/setpagedevice { "
         "dup type /dicttype eq { "
         "dup length dict copy dup /NumCopies undef "
         "dup /Install known { "
         "dup /Install get dup xcheck "
         "{ [ " + install + " /exec load 4 -1 roll /exec load ] cvx 1 index exch /Install exch put } "
         "{ pop } ifelse "
         "} if "
         "} if "
         "setpagedevice "
         "} bind def";
}
