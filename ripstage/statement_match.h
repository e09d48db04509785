// Matching a document line against a statement pattern such as
// "%%%%Pages: %d": "%%" stands for one "%" of the line, a blank for any run of
// white space (also none), "%d" for an optionally signed decimal number after
// optional white space. The match is anchored at the start of the line; the
// rest of the line after the last number is ignored.
#pragma once

#include <cstddef>

// Returns how many numbers were read into values (at most maxValues); the
// statement is found when this equals the number of "%d" in the pattern.
int matchStatement(const char* line, const char* pattern, int* values, int maxValues);

// The number of "%d" in a pattern.
int patternNumbers(const char* pattern);

// True when the line holds the whole statement.
bool statementFound(const char* line, const char* pattern, int* values, int maxValues);
