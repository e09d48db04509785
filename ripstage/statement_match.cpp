/*
 * Walks a pattern and a document line side by side and collects the numbers found. matchStatement
 * stops at the first difference and returns the count so far, which statementFound compares with
 * the count from patternNumbers. The line's terminating zero matches no pattern character, so a
 * short line ends the match there.
 */
#include "statement_match.h"

#include <cctype>
#include <climits>

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads an optionally signed decimal number after optional white space;
// values beyond the int range are held at its limits.
bool readNumber(const char*& p, int& value) {
  while (isBlank(*p)) ++p;
  // q reads ahead, so a sign without digits leaves p in front of the sign.
  const char* q = p;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = (*q++ == '-');
  if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
  long long number = 0;
  while (std::isdigit(static_cast<unsigned char>(*q))) {
    // Once past INT_MAX the value stops growing, which keeps it within long long, but the
    // remaining digits are still consumed: 99999999999 gives 2147483647.
    if (number <= INT_MAX) number = number * 10 + (*q - '0');
    ++q;
  }
  if (negative) number = -number;
  if (number > INT_MAX) number = INT_MAX;
  if (number < INT_MIN) number = INT_MIN;
  value = static_cast<int>(number);
  p = q;
  return true;
}

}  // namespace

int matchStatement(const char* line, const char* pattern, int* values, int maxValues) {
  const char* p = line;
  int count = 0;
  for (const char* f = pattern; *f != '\0'; ++f) {
    if (*f == '%' && f[1] == 'd') {
      int value = 0;
      if (count >= maxValues || !readNumber(p, value)) return count;
      values[count++] = value;
      ++f;
    } else if (*f == '%' && f[1] == '%') {
      if (*p != '%') return count;
      ++p;
      ++f;
    } else if (isBlank(*f)) {
      while (isBlank(*p)) ++p;
    } else {
      if (*p != *f) return count;
      ++p;
    }
  }
  return count;
}

int patternNumbers(const char* pattern) {
  int count = 0;
  for (const char* f = pattern; *f != '\0'; ++f) {
    if (*f == '%' && (f[1] == 'd' || f[1] == '%')) {
      if (f[1] == 'd') ++count;
      // Stepping over both characters keeps the pairs aligned: in "%%d" the d is plain text and is
      // not counted.
      ++f;
    }
  }
  return count;
}

bool statementFound(const char* line, const char* pattern, int* values, int maxValues) {
  int wanted = patternNumbers(pattern);
  // A pattern without "%d" is never found, since a count of 0 could not tell a match from a
  // mismatch.
  return wanted > 0 && matchStatement(line, pattern, values, maxValues) == wanted;
}
