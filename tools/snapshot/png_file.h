// Writing the picture as a PNG file that appears whole or not at all.
#ifndef QUELLSPAN_TOOLS_SNAPSHOT_PNG_FILE_H
#define QUELLSPAN_TOOLS_SNAPSHOT_PNG_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// An output file being written: the data goes to a temporary file beside the
// final path and is renamed onto it only once complete, so a failed or
// interrupted run never leaves a partial picture under the final name.
struct PendingFile {
    std::string path;
    std::string tempPath;
    FILE* file = nullptr;
};

// Creates the temporary file beside `path`. On failure returns false and says
// why in `error` (the reason from the system, as strerror gives it).
bool BeginPendingFile(const std::string& path, PendingFile& pending, std::string& error);

// Writes an 8-bit RGB PNG of width x height pixels; `rgb` holds the rows top
// to bottom, 3 bytes per pixel, no padding.
bool WritePng(PendingFile& pending, int width, int height, const std::vector<uint8_t>& rgb,
              std::string& error);

// Closes the temporary file and renames it onto the final path.
bool CommitPendingFile(PendingFile& pending, std::string& error);

// Closes and removes the temporary file, if any.
void DiscardPendingFile(PendingFile& pending);

#endif
