// The three numbers ripstage hands the other stages through the job channel:
// copies and page count for sendstage, the expected page size for codestage.
// Each is put once per job; a number below 1 is never announced, because the
// taking side reads 0 as "nothing stored" and would wait for ever.
//
// A put waits while the store of its kind still holds an earlier value. In
// the announcements of a running job that wait is a cancellation point: a
// termination signal interrupts it, the channel's removal fails it, and the
// job's token is asked right after.
#pragma once

#include "document_facts.h"

struct RipJob;

// Creates (or re-initialises) the job channel of JobId; its result is logged only.
void openJobChannel(RipJob& job);

// Put copies (kind 2), page count (kind 4), expected page size (kind 1) as
// decimal text, at least 1, and remember that they were put. Throw JobStopped
// when the token says stop.
void announceCopies(RipJob& job, int copies);
void announcePageCount(RipJob& job, int pages);
void announceSize(RipJob& job, int size);

// The copies to announce: the largest copies statement, 1 when there is none.
// Writes the matching log line.
int copiesToAnnounce(const DocumentScan& scan);
// The page count to announce: the Ghostscript count of a PDF wins whenever
// there is one, else the statements, else 1. Writes the matching log line.
int pageCountToAnnounce(const DocumentScan& scan, bool isPdf, int pdfPages);

// Announce the copies and the page count that the document gives: the
// copies from the scan, the page count once a PDF's pages are counted.
void announceDocumentCopies(RipJob& job, const DocumentFacts& facts);
void announceDocumentPages(RipJob& job, const DocumentFacts& facts);

// For a failed job: opens the channel if that has not happened yet and puts
// copies 1, page count 1 and the given size for every item not yet announced.
// The job has ended already: the token is not asked (an interrupted put fails).
void announceRemaining(RipJob& job, int size);
