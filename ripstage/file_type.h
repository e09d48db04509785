// Whether a spooled document is PostScript or PDF, from the magic marks in its head.
//
// Two functions of near names: guess_file_type classifies bytes in memory,
// gess_file_type (spelt without the "u") opens a file and classifies its head
// with guess_file_type.
#pragma once

#include <cstddef>
#include <string>

inline constexpr int TYPE_POSTSCRIPT = 0;
inline constexpr int TYPE_PDF = 1;
inline constexpr int TYPE_UNKNOWN = -1;

// Classifies a buffer. Looks at every "%" from the start: "%!" makes it
// PostScript, "%PDF-" and a digit make it PDF; the first "%" that passes
// decides. position receives the offset of the last "%" examined (0 when none).
int guess_file_type(const char* buffer, std::size_t length, std::size_t* position);

// Classifies a file: the first 8191 bytes of the file at path, with
// guess_file_type; a file that cannot be opened counts as PostScript.
int gess_file_type(const std::string& path);

// Whether a document of this type can be rendered. For an unknown type it
// writes the ERROR line for CUPS (an empty document is told apart) and is false.
bool renderableType(const std::string& path, int type);
