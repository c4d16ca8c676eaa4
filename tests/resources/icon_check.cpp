/*
 * Compares icons as ARGB pixels, whether they come from a PNG, an ICO file or the compiled-in
 * table. An ICO file is unpacked by icotool into a scratch directory and the resulting PNG is read
 * back, so both file routes end in ReadPng. Failures come back as text for the test to print.
 */
#include "tests/resources/icon_check.h"

#include <png.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "resources/icon_resource.h"

// An exitCode of -1 means the command gave no exit status: the pipe failed to open or close, or a
// signal ended the command.
CommandResult RunCommand(const std::string& command, bool mergeStderr)
{
    std::string line = command + (mergeStderr ? " 2>&1" : "");
    CommandResult result{-1, ""};
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

std::string ShellQuote(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word) {
        // A single quote can't be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool ReadPng(const std::string& path, ArgbImage& image, std::string& error)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = path + ": " + png.message;
        return false;
    }
    // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from the format.
    png.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
        error = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.argb.resize(static_cast<size_t>(image.width) * image.height);
    for (size_t i = 0; i < image.argb.size(); ++i) {
        const png_byte* p = &rgba[i * 4];
        // Bytes 11 22 33 FF in R, G, B, A order become 0xFF112233.
        image.argb[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    return true;
}

// Colour under zero alpha can't be seen, so 0x00FFFFFF and 0x00000000 count as equal.
uint32_t Visible(uint32_t argb)
{
    return (argb >> 24) == 0 ? 0 : argb;
}

std::string FirstDifference(const ArgbImage& expected, const ArgbImage& actual)
{
    std::ostringstream out;
    // Checked first because the loops below index both images by the expected size.
    if (expected.width != actual.width || expected.height != actual.height) {
        out << "size " << actual.width << "x" << actual.height << ", want " << expected.width << "x" << expected.height;
        return out.str();
    }
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            uint32_t want = Visible(expected.argb[y * expected.width + x]);
            uint32_t got = Visible(actual.argb[y * actual.width + x]);
            if (want != got) {
                out << "pixel (" << x << ", " << y << ") is 0x" << std::hex << std::uppercase << got << ", want 0x"
                    << want;
                return out.str();
            }
        }
    }
    return "";
}

// With no entry of id 101 the image stays as constructed; with several, the last one wins.
ArgbImage IconTableImage()
{
    ArgbImage image;
    for (int i = 0; i < iconResourceCount; ++i) {
        const IconResource& icon = iconResources[i];
        if (icon.id != 101)
            continue;
        image.width = icon.width;
        image.height = icon.height;
        image.argb.assign(icon.argb, icon.argb + icon.width * icon.height);
    }
    return image;
}

// Needs a scratchDir without earlier output, as a leftover file in decoded-ico would count towards
// the single image wanted.
bool DecodeIco(const std::string& icoPath, const std::string& scratchDir, ArgbImage& image, std::string& error)
{
    std::string out = scratchDir + "/decoded-ico";
    std::filesystem::create_directories(out);
    CommandResult run =
        RunCommand(std::string(QS_ICOTOOL) + " -x -o " + ShellQuote(out) + " " + ShellQuote(icoPath), true);
    if (run.exitCode != 0) {
        error = "icotool -x failed (" + std::to_string(run.exitCode) + "): " + run.output;
        return false;
    }
    std::vector<std::string> pngs;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        pngs.push_back(entry.path().string());
    if (pngs.size() != 1) {
        error = "icotool -x wrote " + std::to_string(pngs.size()) + " images, want 1";
        return false;
    }
    return ReadPng(pngs[0], image, error);
}

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quellspan-icon-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it gets a writable, null-terminated copy.
    // On failure path_ is left unset and the destructor removes nothing.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()))
        path_ = buffer.data();
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}
