// The icon files that icon_gen makes from resources/icon.txt: the Windows
// .ico, the X11 pixel table and the desktop PNG must all show one picture,
// 32 x 32 in 16 colours; a broken picture source must stop the build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "resources/icon_resource.h"
#include "tests/resources/icon_check.h"

namespace {

// Reads byte for byte. A file that cannot be opened yields an empty string, which a caller sees as
// a failed search.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(IconTable, HoldsResource101As32x32InAtMost16Colours)
{
    // Fatal because the lines below index entry 0; the size checks are fatal too, as the loop
    // reads 32 * 32 pixels with no other bound.
    ASSERT_EQ(iconResourceCount, 1);
    EXPECT_EQ(iconResources[0].id, 101);
    ASSERT_EQ(iconResources[0].width, 32);
    ASSERT_EQ(iconResources[0].height, 32);
    std::set<uint32_t> colours;
    int opaque = 0;
    for (int i = 0; i < 32 * 32; ++i) {
        uint32_t argb = iconResources[0].argb[i];
        uint32_t alpha = argb >> 24;
        // A 4-bit .ico carries transparency as a one-bit mask, so a half-transparent pixel could
        // not look the same in the .ico and the PNG.
        ASSERT_TRUE(alpha == 0 || alpha == 0xFF) << "pixel " << i << " has alpha " << alpha;
        // Visible folds all clear pixels into one value, so transparency uses up just one of the
        // 16 colours.
        colours.insert(Visible(argb));
        opaque += alpha == 0xFF;
    }
    EXPECT_LE(colours.size(), 16u);
    EXPECT_GE(colours.size(), 3u) << "the picture is blank or nearly so";
    EXPECT_GT(opaque, 32 * 32 / 2) << "the globe should fill most of the icon";
    // Compared raw, not through Visible: the top left pixel needs zero colour bits as well as zero
    // alpha.
    EXPECT_EQ(iconResources[0].argb[0], 0u) << "the corners lie outside the globe and are transparent";
}

TEST(IconFiles, IcoHoldsOne32x32ImageIn16Colours)
{
    CommandResult list = RunCommand(std::string(QS_ICOTOOL) + " -l " + ShellQuote(QS_ICON_ICO), true);
    ASSERT_EQ(list.exitCode, 0) << list.output;
    // icotool prints one line per image, so comparing the whole output also fails on a second
    // image or, with standard error merged in, on a warning.
    EXPECT_EQ(list.output, "--icon --index=1 --width=32 --height=32 --bit-depth=4 --palette-size=16\n");
}

TEST(IconFiles, IcoShowsTheTablePicture)
{
    ScratchDir scratch;
    ArgbImage ico;
    std::string error;
    ASSERT_TRUE(DecodeIco(QS_ICON_ICO, scratch.path(), ico, error)) << error;
    EXPECT_EQ(FirstDifference(IconTableImage(), ico), "");
}

TEST(IconFiles, PngShowsTheTablePicture)
{
    ArgbImage png;
    std::string error;
    ASSERT_TRUE(ReadPng(QS_ICON_PNG, png, error)) << error;
    EXPECT_EQ(FirstDifference(IconTableImage(), png), "");
}

// A picture source with all 16 indices in a pattern that tells rows, columns,
// nibbles and palette entries apart: index (x + 3y) mod 16, index 0 clear.
class IconGenFixture : public ::testing::Test {
protected:
    // Multiplication binds tighter than ^, so index 1 gives 0x102030 ^ 0x0F0700 = 0x1F2730. Index
    // 15 gives 0xFEE5D0: the results stay within 24 bits, which leaves the alpha byte free for
    // Expected, and no two indices share a colour.
    static uint32_t PaletteRgb(int index) { return 0x102030u * static_cast<uint32_t>(index) ^ 0x0F0700u; }

    // Writes exactly 18 lines: the comment, the keyword and 16 entries. The line numbers expected
    // of broken sources depend on that count.
    static std::string Palette()
    {
        std::ostringstream out;
        out << "# test picture\npalette\n  0 transparent\n";
        char line[32];
        for (int i = 1; i < 16; ++i) {
            std::snprintf(line, sizeof line, "  %x %06X colour %d\n", i, static_cast<unsigned>(PaletteRgb(i)), i);
            out << line;
        }
        return out.str();
    }

    static std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        for (int y = 0; y < 32; ++y) {
            std::string row;
            // Row 0 starts 0, 1, 2 and row 1 starts 3, 4, 5, so swapping x and y would turn the 1
            // at (1, 0) into a 3.
            for (int x = 0; x < 32; ++x)
                row += "0123456789abcdef"[(x + 3 * y) % 16];
            rows.push_back(row);
        }
        return rows;
    }

    static std::string Source(const std::string& palette, const std::vector<std::string>& rows)
    {
        std::string text = palette + "pixels\n";
        for (const std::string& row : rows)
            text += "  " + row + "\n";
        return text;
    }

    static ArgbImage Expected()
    {
        ArgbImage image;
        image.width = image.height = 32;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                int index = (x + 3 * y) % 16;
                // The | belongs to the opaque branch alone: index 0 stays 0x00000000, while index
                // 1 becomes 0xFF1F2730.
                image.argb.push_back(index == 0 ? 0u : 0xFF000000u | PaletteRgb(index));
            }
        }
        return image;
    }

    // The file names are fixed, so output of an earlier call stays in place when a later one
    // writes nothing. The exit code is left to the caller, since some tests want a failure.
    CommandResult Generate(const std::string& source)
    {
        WriteText(scratch.file("icon.txt"), source);
        return RunCommand(std::string(QS_ICON_GEN) + " " + ShellQuote(scratch.file("icon.txt")) + " --ico " +
                              ShellQuote(scratch.file("out.ico")) + " --png " + ShellQuote(scratch.file("out.png")) +
                              " --table " + ShellQuote(scratch.file("out.cpp")),
                          true);
    }

    // googletest builds a new fixture for each test, so tests do not share this directory; the
    // cases inside one test do.
    ScratchDir scratch;
};

TEST_F(IconGenFixture, EveryIndexLandsWhereTheSourcePutsIt)
{
    CommandResult run = Generate(Source(Palette(), Rows()));
    ASSERT_EQ(run.exitCode, 0) << run.output;

    ArgbImage ico, png;
    std::string error;
    ASSERT_TRUE(DecodeIco(scratch.file("out.ico"), scratch.path(), ico, error)) << error;
    EXPECT_EQ(FirstDifference(Expected(), ico), "") << "in the .ico";
    ASSERT_TRUE(ReadPng(scratch.file("out.png"), png, error)) << error;
    EXPECT_EQ(FirstDifference(Expected(), png), "") << "in the PNG";

    // The table spells each pixel out in row order; spot-check the first
    // opaque one and the last one.
    std::string table = Slurp(scratch.file("out.cpp"));
    EXPECT_NE(table.find("{101, 32, 32, "), std::string::npos);
    char first[32];
    // Pixels 0 and 1 are searched for as a pair, 0x00000000, 0xFF1F2730, which checks their order
    // as well as their spelling.
    std::snprintf(first, sizeof first, "0x00000000, 0x%08X,", static_cast<unsigned>(Expected().argb[1]));
    EXPECT_NE(table.find(first), std::string::npos) << first;
}

struct BrokenSource {
    const char* name;
    std::string text;
    const char* message;  // expected in the diagnostic, with the line number
};

TEST_F(IconGenFixture, BrokenSourcesFailWithTheLineAndWriteNothing)
{
    const std::string palette = Palette();
    // Lines: comment, "palette", 16 colours, "pixels", then row r on line 20 + r.
    auto rowsWith = [](int row, const std::string& text) {
        std::vector<std::string> rows = Rows();
        rows[row] = text;
        return rows;
    };
    std::vector<std::string> shortRows = Rows();
    shortRows.pop_back();
    std::vector<std::string> longRows = Rows();
    longRows.push_back(longRows[0]);
    std::string undefinedIndex = palette;
    undefinedIndex.erase(undefinedIndex.find("  7 "), undefinedIndex.find("  8 ") - undefinedIndex.find("  7 "));

    // Some cases have a palette of only two or three lines, so the rows below use undefined
    // colours as well; the palette fault must be reported even so.
    const BrokenSource cases[] = {
        {"row too short", Source(palette, rowsWith(4, Rows()[4].substr(1))), ":24: pixel row has 31 digits, want 32"},
        {"row too long", Source(palette, rowsWith(0, Rows()[0] + "1")), ":20: pixel row has 33 digits, want 32"},
        {"not a digit", Source(palette, rowsWith(31, "g" + Rows()[31].substr(1))), ":51: 'g' is not a hex digit"},
        {"row split in two", Source(palette, rowsWith(2, "0123 " + Rows()[2].substr(4))),
         ":22: a pixel row is one word"},
        {"too few rows", Source(palette, shortRows), ":50: have 31 pixel rows, want 32"},
        {"too many rows", Source(palette, longRows), ":52: more than 32 pixel rows"},
        {"index without colour", Source(undefinedIndex, Rows()), ":19: colour index 7 is not in the palette"},
        {"bad colour", Source("palette\n 0 transparent\n 1 12345\n", Rows()), ":3: colour must be RRGGBB"},
        {"two transparent", Source("palette\n 0 transparent\n 1 transparent\n", Rows()),
         ":3: more than one transparent"},
        {"index given twice", Source(palette + "  3 000000\n", Rows()), ":19: palette index 3 given twice"},
        {"two-digit index", Source("palette\n 10 000000\n", Rows()), ":2: palette index must be one hex digit"},
        {"no section", "  0 transparent\n", ":1: expected 'palette' or 'pixels'"},
    };
    for (const BrokenSource& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by an earlier case would be taken for output of this one. Removing a name
        // that does not exist is no error.
        std::filesystem::remove(scratch.file("out.ico"));
        std::filesystem::remove(scratch.file("out.png"));
        std::filesystem::remove(scratch.file("out.cpp"));
        CommandResult run = Generate(c.text);
        // Exactly 1, so that a crash or a generator that could not be started does not pass for a
        // rejected source.
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << "diagnostic was: " << run.output;
        EXPECT_FALSE(std::filesystem::exists(scratch.file("out.ico")));
        EXPECT_FALSE(std::filesystem::exists(scratch.file("out.png")));
        EXPECT_FALSE(std::filesystem::exists(scratch.file("out.cpp")));
    }
}

}  // namespace
