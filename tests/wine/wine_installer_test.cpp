// The Windows installer (makensis, packaging/windows) under Wine, in a Wine
// prefix of its own: it asks for no administrator rights; a silent install
// (/S) puts the program, the Start-menu shortcut and the uninstaller's entry
// in the current user's folders and registry; the installed program shows
// the notice and its window and ends when closed; a silent uninstall leaves
// no file and no registry key behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/e2e/scenario.h"
#include "tests/wine/wine_driver.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char kUninstallKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quellspan";
// How long an install, an uninstall or a registry query may take (Wine
// starting included) on a machine shared with other tests.
const Millis kSetupLimit(120000);

// Every file and folder under the prefix's drive C, as paths relative to it.
std::set<std::string> DriveContents(const WinePrefix& prefix)
{
    std::set<std::string> paths;
    const fs::path root = fs::path(prefix.Path()) / "drive_c";
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it)
        paths.insert(fs::relative(it->path(), root).string());
    return paths;
}

std::string Join(const std::set<std::string>& paths)
{
    std::string text;
    for (const std::string& p : paths)
        text += "  " + p + "\n";
    return text;
}

class WineInstaller : public ::testing::Test {
protected:
    RunResult Wine(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"wine"};
        argv.insert(argv.end(), args.begin(), args.end());
        return harness::Run(argv, prefix_.Env(""), kSetupLimit, prefix_.ScratchDir());
    }

    // A value under the uninstaller's key; none if the key or value is absent.
    std::optional<std::string> UninstallValue(const std::string& name)
    {
        RunResult r = Wine({"reg", "query", kUninstallKey, "/v", name});
        if (!r.Succeeded())
            return std::nullopt;
        return r.out;
    }

    // The Unix path of a Windows path in the prefix, as Wine maps it.
    std::string UnixPath(const std::string& windowsPath)
    {
        RunResult r = Wine({"winepath", "-u", windowsPath});
        EXPECT_TRUE(r.Succeeded()) << "winepath -u " << windowsPath << ": " << r.err;
        std::string path = r.out;
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
            path.pop_back();
        return path;
    }

    WinePrefix prefix_;
};

// The installer's manifest asks to run as the invoking user: Windows starts
// it without the administrator prompt.
TEST(WineInstallerFile, AsksForNoAdministrator)
{
    ASSERT_TRUE(fs::exists(QS_WINDOWS_INSTALLER))
        << QS_WINDOWS_INSTALLER << " is missing: scripts/build-windows.sh makes it when nsis is installed";
    TempDir scratch("quellspan-installer-");
    RunResult r = harness::Run({"wrestool", "--extract", "--raw", "--type=24", QS_WINDOWS_INSTALLER}, {}, Millis(30000),
                               scratch.Path());
    ASSERT_TRUE(r.Succeeded()) << "wrestool could not read the installer's manifest: " << r.err;
    EXPECT_NE(r.out.find("requestedExecutionLevel level=\"asInvoker\""), std::string::npos)
        << "the installer's manifest does not ask to run as the user:\n"
        << r.out;
}

TEST_F(WineInstaller, SilentInstallRunUninstall)
{
    ASSERT_TRUE(fs::exists(QS_WINDOWS_INSTALLER))
        << QS_WINDOWS_INSTALLER << " is missing: scripts/build-windows.sh makes it when nsis is installed";
    const std::set<std::string> before = DriveContents(prefix_);

    // Install, silently: the installer's process ends when it is done.
    RunResult install = Wine({QS_WINDOWS_INSTALLER, "/S"});
    ASSERT_TRUE(install.Succeeded()) << "the silent install failed: " << Describe(*install.status) << "\n"
                                     << install.err;
    // Where the user's own programs go: %LOCALAPPDATA%\Programs.
    RunResult local = Wine({"cmd", "/c", "echo", "%LOCALAPPDATA%"});
    ASSERT_TRUE(local.Succeeded()) << local.err;
    std::string localAppData = local.out.substr(0, local.out.find_first_of("\r\n"));
    const std::string programDir = UnixPath(localAppData + "\\Programs\\Quellspan");
    for (const char* file : {"quellspan.exe", "uninstall.exe", "README.md", "LICENSE.txt"})
        EXPECT_TRUE(fs::is_regular_file(programDir + "/" + file)) << file << " is not in " << programDir;

    RunResult startMenu = Wine({"cmd", "/c", "echo", "%APPDATA%"});
    ASSERT_TRUE(startMenu.Succeeded()) << startMenu.err;
    const std::string appData = startMenu.out.substr(0, startMenu.out.find_first_of("\r\n"));
    const std::string shortcut = UnixPath(appData + "\\Microsoft\\Windows\\Start Menu\\Programs\\Quellspan.lnk");
    EXPECT_TRUE(fs::is_regular_file(shortcut)) << "no Start-menu shortcut at " << shortcut;
    EXPECT_NE(ReadAll(shortcut).find("quellspan.exe"), std::string::npos) << "the shortcut does not name quellspan.exe";

    // The entry that Settings > Apps lists, in the user's hive.
    std::optional<std::string> name = UninstallValue("DisplayName");
    ASSERT_TRUE(name.has_value()) << "no uninstaller entry under " << kUninstallKey;
    EXPECT_NE(name->find("Quellspan"), std::string::npos) << *name;
    std::optional<std::string> quiet = UninstallValue("QuietUninstallString");
    ASSERT_TRUE(quiet.has_value()) << "no QuietUninstallString";
    EXPECT_NE(quiet->find("uninstall.exe\" /S"), std::string::npos) << *quiet;
    std::optional<std::string> version = UninstallValue("DisplayVersion");
    ASSERT_TRUE(version.has_value()) << "no DisplayVersion";
    EXPECT_NE(version->find(QS_PROJECT_VERSION), std::string::npos) << *version;

    // The installed program: the notice, OK, the window; closed, it ends
    // with exit code 0. The Wine processes of the steps above run without a
    // display; they end first, so that the program's start brings up Wine's
    // desktop on the X display.
    prefix_.KillServer();
    {
        XvfbServer server(1920, 1080, true, prefix_.ScratchDir() + "/xvfb.log");
        XClient x(server.Display());
        WineDriver driver(x, prefix_, server.Display(), programDir + "/quellspan.exe", QS_WINE_PROBE);
        Rect client;
        ASSERT_NO_FATAL_FAILURE(PassNotice(driver, Dismissal::kOkButton, &client));
        ASSERT_TRUE(driver.RequestClose()) << "the window could not be asked to close\n" << driver.Log();
        ASSERT_NO_FATAL_FAILURE(ExpectExitCode(driver, 0));
        // Wine's processes hold the display open; they go before the server.
        prefix_.KillServer();
    }

    // Uninstall, silently. The uninstaller runs a copy of itself from the
    // temporary folder and returns at once; the copy is done when the prefix
    // has no process left, which wineserver -w waits for.
    RunResult uninstall = Wine({programDir + "/uninstall.exe", "/S"});
    ASSERT_TRUE(uninstall.Succeeded()) << "the silent uninstall failed to start: " << uninstall.err;
    RunResult idle = harness::Run({"wineserver", "-w"}, prefix_.Env(""), kSetupLimit, prefix_.ScratchDir());
    ASSERT_TRUE(idle.Succeeded()) << "the uninstaller was still running after " << kSetupLimit.count() << " ms";

    // The copy's own folder in the temporary folder cannot go while the copy
    // runs from it: like any NSIS uninstaller it has Windows remove it at the
    // next start. That start, in the prefix: wineboot --restart, which does
    // the pending removals as Windows does when it starts.
    RunResult restart = Wine({"wineboot", "--restart"});
    ASSERT_TRUE(restart.Succeeded()) << "wineboot --restart failed: " << restart.err;
    RunResult settled = harness::Run({"wineserver", "-w"}, prefix_.Env(""), kSetupLimit, prefix_.ScratchDir());
    ASSERT_TRUE(settled.Succeeded()) << "Wine's processes still ran " << kSetupLimit.count() << " ms after the restart";

    EXPECT_FALSE(UninstallValue("DisplayName").has_value()) << kUninstallKey << " is left after the uninstall";
    RunResult key = Wine({"reg", "query", kUninstallKey});
    EXPECT_FALSE(key.Succeeded()) << kUninstallKey << " is left after the uninstall:\n" << key.out;
    const std::set<std::string> after = DriveContents(prefix_);
    std::set<std::string> left;
    for (const std::string& p : after)
        if (before.count(p) == 0)
            left.insert(p);
    EXPECT_TRUE(left.empty()) << "the uninstall left behind:\n" << Join(left);
}

}  // namespace
}  // namespace e2e
