// The three numbers ripstage hands the other stages through the job channel:
// copies and page count for sendstage, the expected page size for codestage.
// Each is put once per job; a number below 1 is never announced, because the
// taking side reads 0 as "nothing stored" and would wait for ever.
#pragma once

// Creates (or re-initialises) the job channel of JobId; its result is logged only.
void openJobChannel();

// Put copies (kind 2), page count (kind 4), expected page size (kind 1) as
// decimal text, at least 1, and remember that they were put.
void announceCopies(int copies);
void announcePageCount(int pages);
void announceSize(int size);

// For an early end: opens the channel if that has not happened yet and puts
// copies 1, page count 1 and the given size for every item not yet announced.
void announceRemaining(int size);
