// quellspan-snapshot's command line: what each option sets, its limits, and
// the checks made once every option is read. The options are one table
// (snapshot_options.cpp); the error texts name the limits from the same
// constants the checks use.
#ifndef QUELLSPAN_TOOLS_SNAPSHOT_SNAPSHOT_OPTIONS_H
#define QUELLSPAN_TOOLS_SNAPSHOT_SNAPSHOT_OPTIONS_H

#include <cstdio>
#include <string>

#include "tools/snapshot/clip_file.h"

extern const char* const kSnapshotProgramName;

// The viewer's window on a screen 1080 pixels high: 90 % of the height.
const int kDefaultSize = 972;
const int kMaxSize = 16384;
const long kMaxFrames = 100000000;

// The automatic spin turns the figure by 0.2 degrees a frame: 1800 frames
// make one whole turn, and a clip shows exactly one.
const long kFramesPerTurn = 1800;
const double kDefaultSeconds = 12.0;
const int kDefaultFps = 30;
const double kMaxSeconds = 600.0;
const int kMaxFps = 120;
// H.264's and VP9's frames stay well inside their levels' limits, and a
// clip's frames are drawn one by one: sides from 16 to 4096 pixels.
const int kMinClipSize = 16;
const int kMaxClipSize = 4096;
// A clip that loops needs two frames at least.
const long kMinClipFrames = 2;
const long kMaxClipFrames = 36000;

const int kExitFailure = 1;
const int kExitUsage = 2;

struct SnapshotOptions {
    int size = kDefaultSize;
    long frames = 0;
    bool fog = false;
    std::string output = "quellspan.png";
    bool outputGiven = false;
    std::string clip;  // set: write a clip in the format its name's extension gives
    double seconds = kDefaultSeconds;
    int fps = kDefaultFps;
    bool lossless = false;
    std::string clipOnly;  // the first clip option given, if any
};

void PrintUsage(FILE* stream);

// Complains about one bad value on standard error, shows the usage and gives
// the usage exit code.
int UsageError(const std::string& message, const std::string& value);

// Reads the command line. Returns -1 when the program should go on, else the
// exit code to end with (after --help, --version or a bad option).
int ParseSnapshotOptions(int argc, char** argv, SnapshotOptions& options);

// The clip's own checks, once every option is read, filling `clip`; -1 when
// they pass, else the exit code to end with.
int CheckClipOptions(const SnapshotOptions& options, ClipSettings& clip);

#endif
