/*
 * Turns the command line into a SnapshotOptions and, for a clip, into checked ClipSettings. One
 * table of options drives the parsing: the parser builds getopt_long's two option lists from it,
 * finds the row for each option met and lets that row's function store the value or return a
 * complaint. Rules that join several options wait until the whole line has been read, since
 * options may come in any order; CheckClipOptions therefore runs after ParseSnapshotOptions. Both
 * return -1 to go on and otherwise the exit status the program should end with, after printing
 * what the user needs to see.
 */
#include "tools/snapshot/snapshot_options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

const char* const kSnapshotProgramName = "quellspan-snapshot";

namespace {

// A limit as the help and the error texts write it: 600, not 600.000000.
std::string Number(double value)
{
    char text[32];
    // %g drops trailing zeros and keeps six significant digits, so 2.5 stays 2.5.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string FromTo(long low, long high)
{
    return "from " + std::to_string(low) + " to " + std::to_string(high);
}

// Reads a whole decimal integer from low to high; anything else is an error.
bool ParseInteger(const char* text, long low, long high, long& value)
{
    // strtol reads an empty string as 0 with the end pointer on the terminator, which the test
    // below would accept; --frames "" would then pass as 0.
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good number.
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    // The end pointer must have reached the terminator: "12x" stops at the x and is refused. On
    // failure value keeps what it held, so a caller's default survives.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

// Reads a decimal number greater than low and up to high.
bool ParseSeconds(const char* text, double low, double high, double& value)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    // Written as a negated range test so that "nan", which strtod accepts, fails too: each
    // comparison with it is false. "inf" fails against high.
    if (errno != 0 || *end != '\0' || !(parsed > low && parsed <= high)) {
        return false;
    }
    value = parsed;
    return true;
}

// What an option does with its value: sets it in the options, or returns
// the complaint (the value follows it in the message).
using ApplyOption = std::string (*)(const char* value, SnapshotOptions& options);

// What the parser does after an option.
enum class After { kGoOn, kHelp, kVersion };

// A row whose after is kHelp or kVersion may leave apply null, because the parser returns before
// calling it; a kGoOn row must have a function, even if it takes no value.
struct OptionRow {
    const char* name;  // the long name, without "--"
    char letter;       // the short name, or 0
    bool takesValue;
    bool clipOnly;  // only with --clip
    After after;
    ApplyOption apply;
};

// Every option, in the order the usage lists them.
const OptionRow kOptions[] = {
    {"size", 0, true, false, After::kGoOn,
     [](const char* value, SnapshotOptions& o) -> std::string {
         long size = 0;
         // Parsed into a long, as ParseInteger wants, and narrowed to int only once the range
         // check has passed.
         if (!ParseInteger(value, 1, kMaxSize, size)) {
             return "--size needs a whole number " + FromTo(1, kMaxSize) + ", not";
         }
         o.size = static_cast<int>(size);
         return "";
     }},
    {"frames", 0, true, false, After::kGoOn,
     [](const char* value, SnapshotOptions& o) -> std::string {
         return ParseInteger(value, 0, kMaxFrames, o.frames) ? "" : "--frames needs a whole number of 0 or more, not";
     }},
    {"fog", 0, false, false, After::kGoOn,
     [](const char*, SnapshotOptions& o) -> std::string {
         o.fog = true;
         return "";
     }},
    {"output", 'o', true, false, After::kGoOn,
     [](const char* value, SnapshotOptions& o) -> std::string {
         if (*value == '\0') {
             return "-o needs a file name, not";
         }
         o.output = value;
         // Records that -o was used, since output alone can't tell a default name from one the
         // user gave; without -o a clip goes to the --clip name.
         o.outputGiven = true;
         return "";
     }},
    {"clip", 0, true, false, After::kGoOn,
     [](const char* value, SnapshotOptions& o) -> std::string {
         if (*value == '\0') {
             return "--clip needs a file name, not";
         }
         o.clip = value;
         return "";
     }},
    {"seconds", 0, true, true, After::kGoOn,
     [](const char* value, SnapshotOptions& o) -> std::string {
         return ParseSeconds(value, 0.0, kMaxSeconds, o.seconds)
                    ? ""
                    : "--seconds needs a number of seconds more than 0 and up to " + Number(kMaxSeconds) + ", not";
     }},
    {"fps", 0, true, true, After::kGoOn,
     [](const char* value, SnapshotOptions& o) -> std::string {
         long fps = 0;
         if (!ParseInteger(value, 1, kMaxFps, fps)) {
             return "--fps needs a whole number " + FromTo(1, kMaxFps) + ", not";
         }
         o.fps = static_cast<int>(fps);
         return "";
     }},
    {"lossless", 0, false, true, After::kGoOn,
     [](const char*, SnapshotOptions& o) -> std::string {
         // Whether the clip is a WebP can't be known yet, as --clip may come later;
         // CheckClipOptions tests that.
         o.lossless = true;
         return "";
     }},
    {"help", 'h', false, false, After::kHelp, nullptr},
    {"version", 0, false, false, After::kVersion, nullptr},
};

// getopt_long's return value for the table's row i.
const int kFirstRowValue = 256;

}  // namespace

void PrintUsage(FILE* stream)
{
    std::fprintf(stream,
                 "Usage: %s [--size N] [--frames K] [--fog] [-o FILE]\n"
                 "       %s --clip FILE [--seconds S] [--fps F] [--lossless] [--size N]\n"
                 "                          [--frames K] [--fog] [-o FILE]\n"
                 "Draws the Quellspan figure without a display and writes it as a PNG, or\n"
                 "its automatic spin as a clip that loops: one whole turn.\n"
                 "\n"
                 "  --size N     picture of N x N pixels, 1 to %d (default %d, the\n"
                 "               viewer's window on a screen 1080 pixels high)\n"
                 "  --frames K   let the figure spin for K frames first (default 0: the\n"
                 "               viewer's first frame)\n"
                 "  --fog        fog and the lighter background, as the f key gives\n"
                 "  -o FILE      write the PNG to FILE (default quellspan.png); - is\n"
                 "               standard output\n"
                 "  --clip FILE  write one whole turn of the spin to FILE as a clip; its\n"
                 "               extension picks the format: .mp4 (H.264), .webm (VP9),\n"
                 "               .webp (animated WebP); sides of %d to %d pixels, even\n"
                 "               for .mp4 and .webm. With -o as well, the clip goes there\n"
                 "               (- is standard output; not for .mp4, which needs a file)\n"
                 "  --seconds S  the clip's length, more than 0 and up to %g (default %g)\n"
                 "  --fps F      the clip's frames per second, 1 to %d (default %d)\n"
                 "  --lossless   .webp only: every frame exactly as drawn\n"
                 "  --help       show this help and exit\n"
                 "  --version    show the version and exit\n",
                 kSnapshotProgramName, kSnapshotProgramName, kMaxSize, kDefaultSize, kMinClipSize, kMaxClipSize,
                 kMaxSeconds, kDefaultSeconds, kMaxFps, kDefaultFps);
}

// Puts the value in quotes after the message, which is why the complaints end in "not": "--fps
// needs a whole number ..., not '0'". Returns the usage status so that callers can return the call
// itself.
int UsageError(const std::string& message, const std::string& value)
{
    std::fprintf(stderr, "%s: %s '%s'\n", kSnapshotProgramName, message.c_str(), value.c_str());
    PrintUsage(stderr);
    return kExitUsage;
}

int ParseSnapshotOptions(int argc, char** argv, SnapshotOptions& options)
{
    const int rows = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);
    std::vector<option> longOptions;
    std::string letters;
    for (int i = 0; i < rows; i++) {
        const OptionRow& row = kOptions[i];
        // With a null flag pointer getopt_long returns the last field, here 256 plus the row's
        // index: size gives 256, output 259. Starting at 256 keeps these clear of the short
        // letters and of '?', which are all character codes.
        longOptions.push_back(
            {row.name, row.takesValue ? required_argument : no_argument, nullptr, kFirstRowValue + i});
        if (row.letter != 0) {
            letters += row.letter;
            // A colon tells getopt_long that the letter takes a value; the present table gives
            // "o:h".
            letters += row.takesValue ? ":" : "";
        }
    }
    // getopt_long finds the end of the array by this all-zero entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    int choice;
    while ((choice = getopt_long(argc, argv, letters.c_str(), longOptions.data(), nullptr)) != -1) {
        const OptionRow* row = nullptr;
        for (int i = 0; i < rows; i++) {
            // The long and the short form lead to the same row, so -o and --output behave alike.
            if (choice == kFirstRowValue + i || (kOptions[i].letter != 0 && choice == kOptions[i].letter)) {
                row = &kOptions[i];
            }
        }
        if (row == nullptr) {
            // getopt_long has already named the problem.
            PrintUsage(stderr);
            return kExitUsage;
        }
        if (row->after == After::kHelp) {
            PrintUsage(stdout);
            return 0;
        }
        if (row->after == After::kVersion) {
            std::printf("%s %s\n", kSnapshotProgramName, QS_VERSION);
            return 0;
        }
        // Only the first clip option is remembered, for the message main gives if no --clip turns
        // up by the end of the line.
        if (row->clipOnly && options.clipOnly.empty()) {
            options.clipOnly = std::string("--") + row->name;
        }
        // optarg is null for an option without a value. Those rows' functions ignore it and return
        // no complaint, which also keeps the null out of UsageError's string below.
        const std::string complaint = row->apply(optarg, options);
        if (!complaint.empty()) {
            return UsageError(complaint, optarg);
        }
    }
    if (optind < argc) {
        return UsageError("unexpected argument", argv[optind]);
    }
    return -1;
}

int CheckClipOptions(const SnapshotOptions& options, ClipSettings& clip)
{
    if (!ClipFormatFromName(options.clip, clip.format)) {
        return UsageError("--clip needs a name ending in .mp4, .webm or .webp, not", options.clip);
    }
    const std::string extension = ClipFormatExtension(clip.format);
    const std::string size = std::to_string(options.size);
    if (options.size < kMinClipSize || options.size > kMaxClipSize) {
        return UsageError("a clip's --size is " + std::to_string(kMinClipSize) + " to " + std::to_string(kMaxClipSize) +
                              " pixels, not",
                          size);
    }
    if (ClipNeedsEvenSize(clip.format) && options.size % 2 != 0) {
        return UsageError("a " + extension + " clip's frames are stored in 4:2:0 and need an even --size, not", size);
    }
    // Rounds to the nearest whole frame: 1.25 s at 30 fps is 37.5 and becomes 38. The count stays
    // a double until its range has been checked.
    const double frames = std::floor(options.seconds * options.fps + 0.5);
    if (frames < kMinClipFrames || frames > kMaxClipFrames) {
        return UsageError("--seconds times --fps must give " + std::to_string(kMinClipFrames) + " to " +
                              std::to_string(kMaxClipFrames) + " frames, not",
                          std::to_string(static_cast<long>(frames)));
    }
    if (options.lossless && clip.format != ClipFormat::kWebp) {
        return UsageError("--lossless is for .webp clips, not", options.clip);
    }
    // Works out the destination itself, because main copies the clip's name into options.output
    // only after this check.
    const std::string& output = options.outputGiven ? options.output : options.clip;
    if (output == "-" && ClipNeedsSeekableOutput(clip.format)) {
        return UsageError("a " + extension + " clip goes back to its start when finished and needs a file, not", "-");
    }
    // The format was set at the top because the checks need it; these fields are filled only when
    // all checks have passed.
    clip.size = options.size;
    clip.fps = options.fps;
    clip.frames = static_cast<long>(frames);
    clip.lossless = options.lossless;
    return -1;
}
