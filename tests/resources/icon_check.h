// Helpers for the icon tests: running the icoutils and binutils programs,
// decoding PNGs with libpng, a scratch directory, and the X11 icon table.
#ifndef QUELLSPAN_TESTS_RESOURCES_ICON_CHECK_H
#define QUELLSPAN_TESTS_RESOURCES_ICON_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

struct CommandResult {
    int exitCode;        // -1 when the command could not be started or was killed
    std::string output;  // standard output, and standard error when merged
};

// Runs a shell command line; with mergeStderr its standard error is captured too.
CommandResult RunCommand(const std::string& command, bool mergeStderr = false);

// Single-quotes a word for the shell.
std::string ShellQuote(const std::string& word);

struct ArgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;  // rows top to bottom, 0xAARRGGBB
};

// Decodes a PNG of any colour type; false (and a message) when it cannot.
bool ReadPng(const std::string& path, ArgbImage& image, std::string& error);

// Pixels compared as icons show them: every fully transparent pixel is the
// same, whatever colour bits it carries.
uint32_t Visible(uint32_t argb);

// The first pixel where two images differ, as text, or "" when they agree.
std::string FirstDifference(const ArgbImage& expected, const ArgbImage& actual);

// The X11 icon table's resource 101 as an image; empty if it is missing.
ArgbImage IconTableImage();

// Decodes the (first) image of an .ico file through icotool -x.
bool DecodeIco(const std::string& icoPath, const std::string& scratchDir, ArgbImage& image, std::string& error);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

#endif
