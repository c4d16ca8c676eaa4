// icon_gen: turns the icon picture (resources/icon.txt, a 32 x 32 grid of
// 16-colour indices with its palette) into the files the builds need:
//
//   --ico FILE    the Windows icon: one 32 x 32, 4-bit image with its mask,
//                 compiled into the program as icon resource 101
//   --table FILE  C++ source of iconResources[] (resources/icon_resource.h),
//                 the pixels of the X11 window icon
//   --png FILE    a 32 x 32 RGBA PNG for the desktop's icon theme
//
// Usage: icon_gen SOURCE [--ico FILE] [--table FILE] [--png FILE]
//
// Runs on the build machine, also in cross builds, so it uses nothing but the
// standard library and the project's output writer. Each output is written to
// a temporary name beside it first and renamed, so a failed run never leaves
// half a file behind.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/output_file.h"

namespace {

const int kIconId = 101;
const int kSize = 32;
const int kColours = 16;

struct Picture {
    uint32_t rgb[kColours] = {};  // 0xRRGGBB per palette index
    bool defined[kColours] = {};
    int transparent = -1;        // palette index left out by the mask
    std::vector<uint8_t> index;  // kSize * kSize, rows top to bottom
};

// Reports a fault in the picture source and gives the exit code for it.
int SourceError(const std::string& path, int line, const std::string& message)
{
    std::cerr << "icon_gen: " << path << ":" << line << ": " << message << "\n";
    return 1;
}

// Value of one hex digit, or -1.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Parses the picture source; returns 0 or the exit code after a reported fault.
int ReadPicture(const std::string& path, Picture& picture)
{
    std::ifstream in(path);
    if (!in) {
        std::cerr << "icon_gen: cannot read " << path << "\n";
        return 1;
    }
    enum Section { kNone, kPalette, kPixels } section = kNone;
    std::string raw;
    int lineNumber = 0;
    int lastLine = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        std::string text = raw.substr(0, raw.find('#'));
        std::istringstream words(text);
        std::string first;
        if (!(words >> first))
            continue;
        lastLine = lineNumber;
        if (first == "palette" || first == "pixels") {
            std::string extra;
            if (words >> extra)
                return SourceError(path, lineNumber, "unexpected text after '" + first + "'");
            section = first == "palette" ? kPalette : kPixels;
            continue;
        }
        if (section == kPalette) {
            int index = first.size() == 1 ? HexDigit(first[0]) : -1;
            if (index < 0)
                return SourceError(path, lineNumber, "palette index must be one hex digit, got '" + first + "'");
            if (picture.defined[index])
                return SourceError(path, lineNumber, "palette index " + first + " given twice");
            std::string colour;
            if (!(words >> colour))
                return SourceError(path, lineNumber, "palette index " + first + " has no colour");
            if (colour == "transparent") {
                if (picture.transparent >= 0)
                    return SourceError(path, lineNumber, "more than one transparent index");
                picture.transparent = index;
            } else {
                uint32_t rgb = 0;
                bool valid = colour.size() == 6;
                for (char c : colour) {
                    int digit = HexDigit(c);
                    valid = valid && digit >= 0;
                    rgb = (rgb << 4) | static_cast<uint32_t>(digit < 0 ? 0 : digit);
                }
                if (!valid)
                    return SourceError(path, lineNumber,
                                       "colour must be RRGGBB or 'transparent', got '" + colour + "'");
                picture.rgb[index] = rgb;
            }
            picture.defined[index] = true;
        } else if (section == kPixels) {
            std::string extra;
            if (words >> extra)
                return SourceError(path, lineNumber, "a pixel row is one word of hex digits");
            if (static_cast<int>(first.size()) != kSize)
                return SourceError(
                    path, lineNumber,
                    "pixel row has " + std::to_string(first.size()) + " digits, want " + std::to_string(kSize));
            if (static_cast<int>(picture.index.size()) == kSize * kSize)
                return SourceError(path, lineNumber, "more than " + std::to_string(kSize) + " pixel rows");
            for (char c : first) {
                int index = HexDigit(c);
                if (index < 0)
                    return SourceError(path, lineNumber, std::string("'") + c + "' is not a hex digit");
                if (!picture.defined[index])
                    return SourceError(path, lineNumber, std::string("colour index ") + c + " is not in the palette");
                picture.index.push_back(static_cast<uint8_t>(index));
            }
        } else {
            return SourceError(path, lineNumber, "expected 'palette' or 'pixels' before '" + first + "'");
        }
    }
    if (static_cast<int>(picture.index.size()) != kSize * kSize)
        return SourceError(
            path, lastLine,
            "have " + std::to_string(picture.index.size() / kSize) + " pixel rows, want " + std::to_string(kSize));
    return 0;
}

// The pixel at (x, y) as 0xAARRGGBB: opaque, or 0 for the transparent index.
uint32_t PixelArgb(const Picture& picture, int x, int y)
{
    int index = picture.index[y * kSize + x];
    if (index == picture.transparent)
        return 0;
    return 0xFF000000u | picture.rgb[index];
}

void PutLe16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void PutLe32(std::string& out, uint32_t v)
{
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

void PutBe32(std::string& out, uint32_t v)
{
    out += static_cast<char>((v >> 24) & 0xFF);
    out += static_cast<char>((v >> 16) & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

// An .ico file with one image: directory, then a BMP-style image of
// BITMAPINFOHEADER, 16-entry palette, 4-bit colour rows and the 1-bit AND
// mask, both bottom row first. The header's height counts both halves.
std::string MakeIco(const Picture& picture)
{
    const uint32_t colourBytes = kSize * kSize / 2;  // 4 bits a pixel; rows of 16 bytes
    const uint32_t maskBytes = kSize * kSize / 8;    // 1 bit a pixel; rows of 4 bytes
    const uint32_t imageBytes = 40 + kColours * 4 + colourBytes + maskBytes;
    std::string out;
    // ICONDIR
    PutLe16(out, 0);  // reserved
    PutLe16(out, 1);  // type: icon
    PutLe16(out, 1);  // one image
    // ICONDIRENTRY
    out += static_cast<char>(kSize);
    out += static_cast<char>(kSize);
    out += static_cast<char>(kColours);
    out += '\0';      // reserved
    PutLe16(out, 1);  // planes
    PutLe16(out, 4);  // bits per pixel
    PutLe32(out, imageBytes);
    PutLe32(out, 6 + 16);  // the image follows the directory
    // BITMAPINFOHEADER
    PutLe32(out, 40);
    PutLe32(out, kSize);
    PutLe32(out, kSize * 2);
    PutLe16(out, 1);  // planes
    PutLe16(out, 4);  // bits per pixel
    PutLe32(out, 0);  // BI_RGB
    PutLe32(out, colourBytes + maskBytes);
    PutLe32(out, 0);
    PutLe32(out, 0);
    PutLe32(out, kColours);
    PutLe32(out, 0);
    // Palette as blue, green, red, 0. The transparent index is black, so the
    // masked pixels leave the screen as it is (screen AND 1, then XOR 0).
    for (int i = 0; i < kColours; ++i) {
        uint32_t rgb = i == picture.transparent ? 0 : picture.rgb[i];
        PutLe32(out, rgb);
    }
    for (int y = kSize - 1; y >= 0; --y) {
        for (int x = 0; x < kSize; x += 2) {
            int high = picture.index[y * kSize + x];
            int low = picture.index[y * kSize + x + 1];
            out += static_cast<char>((high << 4) | low);
        }
    }
    for (int y = kSize - 1; y >= 0; --y) {
        for (int x = 0; x < kSize; x += 8) {
            int bits = 0;
            for (int b = 0; b < 8; ++b) {
                bool masked = picture.index[y * kSize + x + b] == picture.transparent;
                bits |= (masked ? 1 : 0) << (7 - b);
            }
            out += static_cast<char>(bits);
        }
    }
    return out;
}

// The pixel table of icon_resource.h as C++ source.
std::string MakeTable(const Picture& picture, const std::string& sourceName)
{
    std::ostringstream out;
    out << "// Written by icon_gen from " << sourceName << "; edit that file, not this one.\n"
        << "#include \"resources/icon_resource.h\"\n\n"
        << "namespace {\n\n"
        << "const uint32_t icon" << kIconId << "[" << kSize * kSize << "] = {\n";
    char word[16];
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            std::snprintf(word, sizeof word, "0x%08X", static_cast<unsigned>(PixelArgb(picture, x, y)));
            out << ((x % 8) == 0 ? "    " : " ") << word << ",";
            if (x % 8 == 7)
                out << "\n";
        }
    }
    out << "};\n\n"
        << "}  // namespace\n\n"
        << "const IconResource iconResources[] = {\n"
        << "    {" << kIconId << ", " << kSize << ", " << kSize << ", icon" << kIconId << "},\n"
        << "};\n"
        << "const int iconResourceCount = 1;\n";
    return out.str();
}

uint32_t Crc32(const std::string& bytes, size_t begin)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = begin; i < bytes.size(); ++i) {
        crc ^= static_cast<uint8_t>(bytes[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const std::string& bytes)
{
    uint32_t a = 1, b = 0;
    for (char c : bytes) {
        a = (a + static_cast<uint8_t>(c)) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

// Appends a PNG chunk: length, type, data, CRC over type and data.
void PutChunk(std::string& out, const char* type, const std::string& data)
{
    PutBe32(out, static_cast<uint32_t>(data.size()));
    size_t crcBegin = out.size();
    out += type;
    out += data;
    PutBe32(out, Crc32(out, crcBegin));
}

// An 8-bit RGBA PNG. The zlib stream holds the rows in stored (uncompressed)
// deflate blocks: a 32 x 32 icon is 4 KB either way.
std::string MakePng(const Picture& picture)
{
    std::string rows;
    for (int y = 0; y < kSize; ++y) {
        rows += '\0';  // filter: none
        for (int x = 0; x < kSize; ++x) {
            uint32_t argb = PixelArgb(picture, x, y);
            rows += static_cast<char>((argb >> 16) & 0xFF);
            rows += static_cast<char>((argb >> 8) & 0xFF);
            rows += static_cast<char>(argb & 0xFF);
            rows += static_cast<char>(argb >> 24);
        }
    }
    std::string zlib = "\x78\x01";
    for (size_t at = 0; at < rows.size(); at += 65535) {
        size_t length = rows.size() - at < 65535 ? rows.size() - at : 65535;
        zlib += static_cast<char>(at + length == rows.size() ? 1 : 0);  // BFINAL, stored
        PutLe16(zlib, static_cast<uint32_t>(length));
        PutLe16(zlib, static_cast<uint32_t>(~length & 0xFFFF));
        zlib += rows.substr(at, length);
    }
    PutBe32(zlib, Adler32(rows));

    std::string header;
    PutBe32(header, kSize);
    PutBe32(header, kSize);
    header += '\x08';                // bits per channel
    header += '\x06';                // RGBA
    header += std::string(3, '\0');  // deflate, adaptive filtering, no interlace

    std::string out = "\x89PNG\r\n\x1a\n";
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", zlib);
    PutChunk(out, "IEND", std::string());
    return out;
}

// Writes bytes to path by way of a temporary file beside it; false after a
// reported failure.
bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::string error;
    if (!WriteWholeOutputFile(path, bytes, error)) {
        std::cerr << "icon_gen: " << error << "\n";
        return false;
    }
    return true;
}

int Usage()
{
    std::cerr << "usage: icon_gen SOURCE [--ico FILE] [--table FILE] [--png FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    std::string source = argv[1];
    std::string icoPath, tablePath, pngPath;
    for (int i = 2; i < argc; i += 2) {
        std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage();
        if (option == "--ico")
            icoPath = argv[i + 1];
        else if (option == "--table")
            tablePath = argv[i + 1];
        else if (option == "--png")
            pngPath = argv[i + 1];
        else
            return Usage();
    }
    if (icoPath.empty() && tablePath.empty() && pngPath.empty())
        return Usage();

    Picture picture;
    if (int code = ReadPicture(source, picture))
        return code;

    std::string sourceName = source.substr(source.find_last_of('/') + 1);
    if (!icoPath.empty() && !WriteFile(icoPath, MakeIco(picture)))
        return 1;
    if (!tablePath.empty() && !WriteFile(tablePath, MakeTable(picture, "resources/" + sourceName)))
        return 1;
    if (!pngPath.empty() && !WriteFile(pngPath, MakePng(picture)))
        return 1;
    return 0;
}
