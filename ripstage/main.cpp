// ripstage: the first filter of a job. Spools the document, works out the
// page geometry and has Ghostscript render one page file per page.
#include "ripstage_flow.h"

int main(int argc, char** argv) { return runRipstage(argc, argv); }
