// Writing the picture as a PNG, to a file or standard output as the user
// named it (see tools/common/output_file.h).
#ifndef QUELLSPAN_TOOLS_SNAPSHOT_PNG_FILE_H
#define QUELLSPAN_TOOLS_SNAPSHOT_PNG_FILE_H

#include <cstdint>
#include <vector>

#include "tools/common/output_file.h"

// Writes an 8-bit RGB PNG of width x height pixels to the open output; `rgb`
// holds the rows top to bottom, 3 bytes per pixel, no padding. On failure
// returns false with the reason in `file.error`; the caller then discards the
// output.
bool WritePng(OutputFile& file, int width, int height, const std::vector<uint8_t>& rgb);

#endif
