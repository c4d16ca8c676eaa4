// The cross-built quellspan.exe: icon 101 is the picture of the X11 icon, in
// one 32 x 32, 16-colour image; the version block names the product; the
// manifest asks for per-monitor DPI awareness and Common Controls 6; the
// program is a GUI-subsystem executable that needs no DLL beyond the system's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/resources/icon_check.h"

namespace {

const std::string kExe = QS_WINDOWS_EXE;

class WindowsExe : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so without the program
        // each test reports this message alone.
        ASSERT_TRUE(std::ifstream(kExe).good()) << kExe << " is missing: run scripts/build-windows.sh";
    }

    // Extracts one resource type with wrestool into a scratch file.
    std::string Extract(const std::string& options, const std::string& name)
    {
        std::string path = scratch.file(name);
        CommandResult run =
            RunCommand(std::string(QS_WRESTOOL) + " -x " + options + " " + ShellQuote(kExe) + " > " + ShellQuote(path));
        // Not fatal, because googletest's ASSERT macros need a function that returns void. The
        // path is returned even after a failure, so callers must check what they read from it.
        EXPECT_EQ(run.exitCode, 0) << "wrestool -x " << options;
        return path;
    }

    ScratchDir scratch;
};

TEST_F(WindowsExe, IconGroup101IsOne32x32ImageIn16Colours)
{
    // Type 14 is an icon group. Without --raw, wrestool joins the group and its images into an
    // .ico that icotool can read.
    std::string ico = Extract("-t 14 -n 101", "group101.ico");
    CommandResult list = RunCommand(std::string(QS_ICOTOOL) + " -l " + ShellQuote(ico), true);
    ASSERT_EQ(list.exitCode, 0) << list.output;
    EXPECT_EQ(list.output, "--icon --index=1 --width=32 --height=32 --bit-depth=4 --palette-size=16\n");
}

TEST_F(WindowsExe, Icon101ShowsTheX11IconPicture)
{
    std::string ico = Extract("-t 14 -n 101", "group101.ico");
    ArgbImage image;
    std::string error;
    ASSERT_TRUE(DecodeIco(ico, scratch.path(), image, error)) << error;
    EXPECT_EQ(FirstDifference(IconTableImage(), image), "");
}

TEST_F(WindowsExe, VersionBlockNamesProductAndVersion)
{
    std::ifstream in(Extract("--raw -t 16", "version.bin"), std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The strings are UTF-16LE; keep the low bytes of the ASCII characters
    // and turn the NUL padding between entries into separators.
    std::string text;
    // Each step takes one 16-bit unit, low byte first: 51 00 becomes Q and 00 00 becomes |. The
    // bound i + 1 leaves out an odd last byte.
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        char c = raw[i];
        // The && test as a whole is the condition of the ?: choice. The cast is needed because
        // isprint is undefined for negative char values.
        text += raw[i + 1] == 0 && std::isprint(static_cast<unsigned char>(c)) ? c : '|';
    }
    auto value = [&text](const std::string& key) {
        // The separator makes the match end where the key ends. Text flattened to
        // ProductName||Quellspan| yields Quellspan: the run of separators is skipped and the value
        // stops at the next one.
        size_t at = text.find(key + "|");
        if (at == std::string::npos)
            return std::string("(no " + key + ")");
        at = text.find_first_not_of('|', at + key.size());
        return text.substr(at, text.find('|', at) - at);
    };
    EXPECT_EQ(value("ProductName"), "Quellspan");
    EXPECT_EQ(value("ProductVersion"), QS_PROJECT_VERSION);
    EXPECT_EQ(value("FileVersion"), QS_PROJECT_VERSION);
    EXPECT_EQ(value("OriginalFilename"), "quellspan.exe");
    EXPECT_NE(value("FileDescription").find("Quellspan"), std::string::npos) << value("FileDescription");
}

TEST_F(WindowsExe, ManifestAsksForPerMonitorDpiAwarenessAndCommonControls6)
{
    // Windows reads the manifest of resource type 24, id 1, when the program
    // starts; a malformed one keeps the program from starting at all.
    std::string manifest = Extract("--raw -t 24 -n 1", "manifest.xml");
    CommandResult wellFormed = RunCommand(std::string(QS_XMLLINT) + " --noout " + ShellQuote(manifest), true);
    // Fatal, since XPath queries on a broken document would only add misleading failures.
    ASSERT_EQ(wellFormed.exitCode, 0) << "the manifest is not well-formed XML:\n" << wellFormed.output;

    // Each element where Windows looks for it, in its namespace.
    const std::string assembly = "/*[local-name()='assembly' and namespace-uri()='urn:schemas-microsoft-com:asm.v1']";
    // The queries register no namespace prefixes, and a plain name in XPath 1.0 matches only
    // elements in no namespace; hence local-name() together with namespace-uri().
    const std::string settings =
        assembly +
        "/*[local-name()='application' and namespace-uri()='urn:schemas-microsoft-com:asm.v3']"
        "/*[local-name()='windowsSettings' and namespace-uri()='urn:schemas-microsoft-com:asm.v3']";
    // The predicate on the name picks the Common Controls identity out of other dependencies. Here
    // the namespace is checked for the assembly element but not below it.
    const std::string controls = assembly +
                                 "/*[local-name()='dependency']/*[local-name()='dependentAssembly']"
                                 "/*[local-name()='assemblyIdentity'][@name='Microsoft.Windows.Common-Controls']";
    const struct {
        const char* what;
        std::string path;
        const char* value;
    } cases[] = {
        {"manifest version", assembly + "/@manifestVersion", "1.0"},
        {"DPI awareness",
         settings + "/*[local-name()='dpiAwareness' and "
                    "namespace-uri()='http://schemas.microsoft.com/SMI/2016/WindowsSettings']",
         "PerMonitorV2"},
        {"DPI-aware fallback",
         settings +
             "/*[local-name()='dpiAware' and namespace-uri()='http://schemas.microsoft.com/SMI/2005/WindowsSettings']",
         "true"},
        {"Common Controls version", controls + "/@version", "6.0.0.0"},
        {"Common Controls type", controls + "/@type", "win32"},
        {"Common Controls key", controls + "/@publicKeyToken", "6595b64144ccf1df"},
        {"Common Controls architecture", controls + "/@processorArchitecture", "*"},
        {"Common Controls language", controls + "/@language", "*"},
    };
    for (const auto& c : cases) {
        // string() takes the first match and gives an empty string when there is none, so a
        // missing element fails as a wrong value. Standard error is not merged, which keeps
        // messages out of the value.
        CommandResult read = RunCommand(std::string(QS_XMLLINT) + " --xpath " + ShellQuote("string(" + c.path + ")") +
                                        " " + ShellQuote(manifest));
        std::string value = read.output;
        // Only the end is trimmed; blanks before the value count as a difference.
        while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
            value.pop_back();
        EXPECT_EQ(value, c.value) << c.what;
    }
}

TEST_F(WindowsExe, IsAGuiProgramImportingOnlySystemDlls)
{
    CommandResult dump = RunCommand(std::string(QS_MINGW_OBJDUMP) + " -p " + ShellQuote(kExe), true);
    ASSERT_EQ(dump.exitCode, 0) << dump.output.substr(0, 2000);

    std::set<std::string> imported;
    std::string subsystem;
    std::istringstream lines(dump.output);
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find("DLL Name: ");
        if (at != std::string::npos) {
            // 10 is the length of the search text. Windows ignores case in DLL names, so
            // KERNEL32.dll is stored as KERNEL32.DLL to match the lists below, which must stay in
            // capitals.
            std::string dll = line.substr(at + 10);
            std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return std::toupper(c); });
            imported.insert(dll);
        }
        // rfind from position 0 can only match at the start of the line. With no such line
        // subsystem stays empty and the GUI check fails.
        if (line.rfind("Subsystem", 0) == 0)
            subsystem = line;
    }
    EXPECT_NE(subsystem.find("(Windows GUI)"), std::string::npos) << "subsystem line: " << subsystem;

    // An import outside this list fails, for example LIBSTDC++-6.DLL, so the compiler's runtime
    // has to be linked in statically. KERNEL32 and MSVCRT are allowed here but not demanded below.
    const std::set<std::string> system = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "OPENGL32.DLL", "MSVCRT.DLL"};
    for (const std::string& dll : imported)
        EXPECT_TRUE(system.count(dll)) << dll << " is not a system DLL";
    for (const char* needed : {"USER32.DLL", "GDI32.DLL", "OPENGL32.DLL"})
        EXPECT_TRUE(imported.count(needed)) << "no import from " << needed;
}

}  // namespace
