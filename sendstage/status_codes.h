// The printer status codes that the driver's own logic relies on, and the
// status classes that the command loops act on. Every other code only reaches
// CUPS, through the table of status_report.cpp.
#pragma once

// Codes the printer sends and the commands act on, or that the program
// reports itself with the same lines as a reply.
inline constexpr int CODE_READY = 0;              // reported when a job ends: the printer is ready
inline constexpr int CODE_READY_OR_PRINTING = 1;  // reported by the cancellation; its text follows Flag_Lock
inline constexpr int CODE_LOCKED = 2;             // "LockPrinter?": locked for this job
inline constexpr int CODE_UNLOCKED = 3;           // reported at the normal end of a job
inline constexpr int CODE_CANCELLED = 4;          // "CancelJob?": the job is cancelled at the printer
inline constexpr int CODE_NO_CONNECTION = 8;      // reported when the printer cannot be reached
inline constexpr int CODE_NOT_LOCKED = 1002;      // "LockPrinter?" and "UnlockPrinter?": no lock of this job
inline constexpr int CODE_MEMORY_FULL = 3038;     // the printer's memory is full: wait
inline constexpr int CODE_LIFT_FINGER = 6244;     // "LockPrinter?": the fingerprint is taken, locked
inline constexpr int CODE_PLANE_REQUEST_FIRST = 2001;  // end of page: send the plane data (again),
inline constexpr int CODE_PLANE_REQUEST_LAST = 2002;   // ... the two codes of that request

// "LockPrinter?" answered with one of these: the printer refused the fingerprint.
inline constexpr int FINGERPRINT_REFUSAL_CODES[] = {6018, 6021, 6033, 6035, 6245};

// The status class of a code (Response_status_lever), with the numbers the
// classes have in the printer's documentation.
enum class StatusClass {
  None = 0,          // nothing to act on
  Locked = 2,        // the printer is locked for this job
  Unlocked = 3,      // the printer is unlocked and ready
  Error = 5,         // the printer is in an error state: wait and ask again
  Cancelled = 6,     // the job was cancelled at the printer
  MemoryFull = 7,    // the printer's memory is full: wait
  PlaneRequest = 9,  // the printer asks for plane data to be sent (again)
};
