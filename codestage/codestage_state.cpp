/*
 * Defines the job state shared across the process, with the values it starts from.
 */
#include "codestage_state.h"

std::string JobIdChar;
int JobId = 0;

int media_flag = 1;
std::string pageSizeName;
int isDuplex = 0;
int resolutionChoice = 2;
int shrinkMode = 0;
int waterMark = 0;
int gammaSelect = 0;

int HalftoneFlagOFF = 1;
unsigned char Halftone_tbl[128 * 128] = {};

std::string watermarkfile;
int waterFile = 0;
int waterWidth = 0;
int waterHeight = 0;
std::vector<unsigned char> BMPbuffer;

JobChannel jobChannel;
bool channelOpen = false;

// This type lets a signal handler store the number while ordinary code reads it.
volatile std::sig_atomic_t pendingSignal = 0;
