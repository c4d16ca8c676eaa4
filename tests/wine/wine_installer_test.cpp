// The Windows installer (makensis, packaging/windows) under Wine, in a Wine
// prefix of its own: it asks for no administrator rights; a silent install
// (/S) puts the program, the Start-menu shortcut and the uninstaller's entry
// in the current user's folders and registry; the installed program shows
// the notice and its window and ends when closed; a silent uninstall leaves
// no file and no registry key behind, with nothing left for a restart of
// Windows. While the program runs, uninstalling removes nothing: silent, it
// ends with exit code 2; otherwise it asks the user to close the program
// (Retry, Cancel). Started while the uninstaller's confirmation page is up,
// the program again keeps the uninstall from removing anything (exit code 2,
// the user told), and a later uninstall removes everything.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/e2e/scenario.h"
#include "tests/support/child_process.h"
#include "tests/support/wait.h"
#include "tests/wine/wine_driver.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char kUninstallKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quellspan";
// How long an install, an uninstall or a registry query may take (Wine
// starting included) on a machine shared with other tests.
const Millis kSetupLimit(120000);
// The uninstaller's windows: its question while the program runs (a message
// box), then its pages, each page's name after the caption.
const char kUninstallCaption[] = "Quellspan Uninstall";
const char kConfirmPage[] = "Quellspan Uninstall: Confirmation";
// NSIS names its last page so after an uninstall that removed nothing too;
// the page's status line and a message say otherwise.
const char kCompletedPage[] = "Quellspan Uninstall: Completed";
// Dialog buttons by the identifiers Windows gives them.
const char kButtonNext[] = "1";  // IDOK: Uninstall, Close
const char kButtonCancel[] = "2";
const char kButtonRetry[] = "4";
// The uninstaller's exit code when the running program kept it from starting.
const int kExitProgramRunning = 2;
// What the install puts in the program's folder.
const char* const kInstalledFiles[] = {"quellspan.exe", "uninstall.exe", "README.md", "LICENSE.txt"};

// The installed program started on an X display of its own, under the
// prefix's Wine (the members are made in this order and go in reverse).
struct InstalledProgram {
    InstalledProgram(const WinePrefix& prefix, const std::string& programDir)
        : server(1920, 1080, true, prefix.ScratchDir() + "/xvfb.log"),
          x(server.Display()),
          driver(x, prefix, server.Display(), programDir + "/quellspan.exe", QS_WINE_PROBE)
    {}
    XvfbServer server;
    XClient x;
    WineDriver driver;
};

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
    // What drive C holds before the install: all that an uninstall leaves.
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(QS_WINDOWS_INSTALLER))
            << QS_WINDOWS_INSTALLER << " is missing: scripts/build-windows.sh makes it when nsis is installed";
        before_ = DriveContents(prefix_);
    }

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

    // Runs the probe (tests/wine/wine_probe.c) in the prefix, on the display.
    RunResult Probe(const std::string& display, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"wine", QS_WINE_PROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        return harness::Run(argv, prefix_.Env(display), kSetupLimit, prefix_.ScratchDir());
    }

    // Presses a dialog's button once the dialog is there with the button
    // enabled; false if it was not within the limit.
    bool PressWhenThere(const std::string& display, const std::string& caption, const std::string& button)
    {
        return WaitUntil(
            kSetupLimit, [&] { return Probe(display, {"press", caption, button}).Succeeded(); }, Millis(250));
    }

    // A Windows folder of the user's, as Wine names it (%LOCALAPPDATA%).
    std::string UserFolder(const std::string& variable)
    {
        RunResult r = Wine({"cmd", "/c", "echo", "%" + variable + "%"});
        EXPECT_TRUE(r.Succeeded()) << r.err;
        return r.out.substr(0, r.out.find_first_of("\r\n"));
    }

    // Installs silently; the program's folder, as a Unix path.
    std::string InstallSilently()
    {
        RunResult install = Wine({QS_WINDOWS_INSTALLER, "/S"});
        EXPECT_TRUE(install.Succeeded()) << "the silent install failed: " << Describe(*install.status) << "\n"
                                         << install.err;
        return UnixPath(UserFolder("LOCALAPPDATA") + "\\Programs\\Quellspan");
    }

    // Starts the uninstaller as a user does, on the display; it returns at
    // once, its windows stay.
    void StartUninstaller(const std::string& display, const std::string& programDir)
    {
        RunResult started = harness::Run({"wine", programDir + "/uninstall.exe"}, prefix_.Env(display), kSetupLimit,
                                         prefix_.ScratchDir());
        ASSERT_TRUE(started.Succeeded()) << "the uninstaller did not start: " << started.err;
    }

    // Waits for the end of an uninstall: wineserver -w waits until the
    // prefix has no process left, the uninstaller's own clean-up included
    // (its file, and the copy of itself that it may run from the temporary
    // folder, go once it has ended). Windows is not started again: removals
    // left for the next start would need administrator rights.
    void FinishUninstall()
    {
        RunResult idle = harness::Run({"wineserver", "-w"}, prefix_.Env(""), kSetupLimit, prefix_.ScratchDir());
        ASSERT_TRUE(idle.Succeeded()) << "the uninstaller was still running after " << kSetupLimit.count() << " ms";
    }

    // Everything the install made is still there.
    void ExpectAllThere(const std::string& programDir, const char* when)
    {
        for (const char* file : kInstalledFiles)
            EXPECT_TRUE(fs::is_regular_file(programDir + "/" + file)) << file << " is gone " << when;
        EXPECT_TRUE(UninstallValue("DisplayName").has_value()) << kUninstallKey << " is gone " << when;
    }

    // After an uninstall: no registry key and no file the install made.
    void ExpectAllGone()
    {
        EXPECT_FALSE(UninstallValue("DisplayName").has_value()) << kUninstallKey << " is left after the uninstall";
        RunResult key = Wine({"reg", "query", kUninstallKey});
        EXPECT_FALSE(key.Succeeded()) << kUninstallKey << " is left after the uninstall:\n" << key.out;
        std::set<std::string> left;
        for (const std::string& p : DriveContents(prefix_))
            if (before_.count(p) == 0)
                left.insert(p);
        EXPECT_TRUE(left.empty()) << "the uninstall left behind:\n" << Join(left);
    }

    WinePrefix prefix_;
    std::set<std::string> before_;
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
    // Install, silently: the installer's process ends when it is done. The
    // user's own programs go in %LOCALAPPDATA%\Programs.
    const std::string programDir = InstallSilently();
    ASSERT_FALSE(HasFatalFailure());
    for (const char* file : kInstalledFiles)
        EXPECT_TRUE(fs::is_regular_file(programDir + "/" + file)) << file << " is not in " << programDir;

    const std::string appData = UserFolder("APPDATA");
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
        InstalledProgram program(prefix_, programDir);
        WineDriver& driver = program.driver;
        Rect client;
        ASSERT_NO_FATAL_FAILURE(PassNotice(driver, Dismissal::kOkButton, &client));
        ASSERT_TRUE(driver.RequestClose()) << "the window could not be asked to close\n" << driver.Log();
        ASSERT_NO_FATAL_FAILURE(ExpectExitCode(driver, 0));
        // Wine's processes hold the display open; they go before the server.
        prefix_.KillServer();
    }

    // Uninstall, silently. The uninstaller runs a copy of itself from the
    // temporary folder and returns at once.
    RunResult uninstall = Wine({programDir + "/uninstall.exe", "/S"});
    ASSERT_TRUE(uninstall.Succeeded()) << "the silent uninstall failed to start: " << uninstall.err;
    ASSERT_NO_FATAL_FAILURE(FinishUninstall());
    ExpectAllGone();
}

// Uninstalling while the installed program runs removes nothing. The silent
// uninstall that Settings > Apps and package managers run (the registered
// QuietUninstallString) gives up at once with exit code 2. Run by hand, the
// uninstaller asks the user to close the program: Cancel keeps everything;
// Retry, once the program is closed, goes on to the uninstall, which then
// removes everything.
TEST_F(WineInstaller, RunningProgramIsNotUninstalled)
{
    const std::string programDir = InstallSilently();
    ASSERT_FALSE(HasFatalFailure());
    std::optional<std::string> quiet = UninstallValue("QuietUninstallString");
    ASSERT_TRUE(quiet.has_value()) << "no QuietUninstallString";
    // "  QuietUninstallString    REG_SZ    COMMAND": the command's words.
    const std::string command = quiet->substr(quiet->find("REG_SZ") + 6);
    std::vector<std::string> quietArgs;
    for (size_t at = command.find_first_not_of(" \r\n"); at != std::string::npos;
         at = command.find_first_not_of(" \r\n", at)) {
        const bool quoted = command[at] == '"';
        const size_t end = quoted ? command.find('"', at + 1) : command.find_first_of(" \r\n", at);
        quietArgs.push_back(command.substr(at + (quoted ? 1 : 0), end - at - (quoted ? 1 : 0)));
        at = end == std::string::npos ? end : end + (quoted ? 1 : 0);
    }
    ASSERT_GE(quietArgs.size(), 2u) << *quiet;
    auto expectAllThere = [&](const char* when) { ExpectAllThere(programDir, when); };

    prefix_.KillServer();
    InstalledProgram program(prefix_, programDir);
    WineDriver& driver = program.driver;
    Rect client;
    ASSERT_NO_FATAL_FAILURE(PassNotice(driver, Dismissal::kOkButton, &client));

    // Silent, as registered: it runs in place and its caller gets its code.
    RunResult silent = Wine(quietArgs);
    ASSERT_TRUE(silent.status.has_value())
        << "the silent uninstall did not end within " << kSetupLimit.count() << " ms";
    EXPECT_TRUE(silent.status->exited && silent.status->code == kExitProgramRunning)
        << "the silent uninstall beside the running program ended with " << Describe(*silent.status)
        << ", not exit code " << kExitProgramRunning;
    expectAllThere("after a silent uninstall beside the running program");

    // By hand: the question, answered with Cancel.
    const std::string display = program.server.Display();
    ASSERT_NO_FATAL_FAILURE(StartUninstaller(display, programDir));
    RunResult question = Probe(display, {"wait-box", kUninstallCaption, "60000"});
    ASSERT_TRUE(question.Succeeded()) << "the uninstaller asked nothing while the program ran";
    EXPECT_NE(question.out.find("Quellspan is running. Close it"), std::string::npos) << question.out;
    ASSERT_TRUE(PressWhenThere(display, kUninstallCaption, kButtonCancel)) << "the question has no Cancel button";
    ASSERT_TRUE(Probe(display, {"wait-gone", kUninstallCaption, "30000"}).Succeeded())
        << "the question stayed after Cancel";
    expectAllThere("after Cancel");

    // Again, answered with Retry once the program is closed: the uninstall
    // goes on to its pages.
    ASSERT_NO_FATAL_FAILURE(StartUninstaller(display, programDir));
    ASSERT_TRUE(Probe(display, {"wait-box", kUninstallCaption, "60000"}).Succeeded())
        << "the uninstaller asked nothing the second time";
    ASSERT_TRUE(driver.RequestClose()) << "the window could not be asked to close\n" << driver.Log();
    ASSERT_NO_FATAL_FAILURE(ExpectExitCode(driver, 0));
    ASSERT_TRUE(PressWhenThere(display, kUninstallCaption, kButtonRetry)) << "the question has no Retry button";
    ASSERT_TRUE(PressWhenThere(display, kConfirmPage, kButtonNext)) << "Retry did not lead to the uninstall";
    ASSERT_TRUE(PressWhenThere(display, kCompletedPage, kButtonNext)) << "the uninstall did not complete";
    ASSERT_NO_FATAL_FAILURE(FinishUninstall());
    ExpectAllGone();
}

// Quellspan started after the uninstaller opened, while its confirmation
// page is up: the check before the pages found nothing running, so the one
// made as files are removed must. Confirmed, the uninstall removes nothing,
// keeps the entry under Settings > Apps, tells the user, and ends with exit
// code 2 (run in place, as the registered silent uninstall is, so that its
// code comes back). Once the program is closed, the uninstall works.
TEST_F(WineInstaller, ProgramStartedAfterUninstallerOpened)
{
    const std::string programDir = InstallSilently();
    ASSERT_FALSE(HasFatalFailure());
    const std::string windowsDir = UserFolder("LOCALAPPDATA") + "\\Programs\\Quellspan";
    prefix_.KillServer();

    XvfbServer server(1920, 1080, true, prefix_.ScratchDir() + "/xvfb.log");
    XClient x(server.Display());
    const std::string display = server.Display();
    ChildProcess uninstaller({"wine", programDir + "/uninstall.exe", "_?=" + windowsDir}, prefix_.Env(display),
                             prefix_.ScratchDir() + "/uninstall.log");
    ASSERT_TRUE(Probe(display, {"wait-window", kConfirmPage, "60000"}).Succeeded())
        << "the uninstaller showed no confirmation page";

    // Quellspan starts now, and its window is up.
    WineDriver driver(x, prefix_, display, programDir + "/quellspan.exe", QS_WINE_PROBE);
    Rect client;
    ASSERT_NO_FATAL_FAILURE(PassNotice(driver, Dismissal::kOkButton, &client));

    ASSERT_TRUE(PressWhenThere(display, kConfirmPage, kButtonNext)) << "the confirmation page has no Uninstall button";
    RunResult told = Probe(display, {"wait-box", kUninstallCaption, "60000"});
    ASSERT_TRUE(told.Succeeded()) << "the uninstaller told the user nothing while the program ran";
    EXPECT_NE(told.out.find("was started during the uninstall, so nothing was removed"), std::string::npos) << told.out;
    ASSERT_TRUE(Probe(display, {"press-ok", kUninstallCaption}).Succeeded()) << "the message has no OK button";
    ASSERT_TRUE(PressWhenThere(display, kCompletedPage, kButtonCancel)) << "the uninstaller's last page has no Cancel";
    std::optional<ExitStatus> status = uninstaller.Wait(kSetupLimit);
    ASSERT_TRUE(status.has_value()) << "the uninstaller did not end within " << kSetupLimit.count() << " ms";
    EXPECT_TRUE(status->exited && status->code == kExitProgramRunning)
        << "the uninstall that removed nothing ended with " << Describe(*status) << ", not exit code "
        << kExitProgramRunning;
    ExpectAllThere(programDir, "after the uninstall that the program, started after it, stopped");

    // Closed, the program no longer keeps the uninstall from removing it.
    ASSERT_TRUE(driver.RequestClose()) << "the window could not be asked to close\n" << driver.Log();
    ASSERT_NO_FATAL_FAILURE(ExpectExitCode(driver, 0));
    RunResult again = Wine({programDir + "/uninstall.exe", "/S", "_?=" + windowsDir});
    ASSERT_TRUE(again.status.has_value()) << "the second uninstall did not end";
    EXPECT_TRUE(again.Succeeded()) << "the second uninstall ended with " << Describe(*again.status);
    ASSERT_NO_FATAL_FAILURE(FinishUninstall());
    ExpectAllGone();
}

}  // namespace
}  // namespace e2e
