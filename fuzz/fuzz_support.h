// What the fuzz targets share: a private scratch directory and whole-file writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A directory of this process under $TMPDIR (or /tmp), removed with its files at exit.
const std::string& scratchDir();

// Replaces the file at path with exactly these bytes; aborts when it cannot.
void writeWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);

// Reads the whole file; empty when it cannot be read.
std::string readWholeFile(const std::string& path);

// Keeps file descriptors low and in use so that libFuzzer's own copies of
// standard error land above them (the back and side channel numbers 3 and 4).
void reserveChannelDescriptors();
