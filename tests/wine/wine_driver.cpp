#include "tests/wine/wine_driver.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// How long Wine may take to start a program in a prefix that already exists.
const Millis kWineStart(20000);
// How long a dismissed box may take to go.
const Millis kBoxGone(10000);

}  // namespace

WinePrefix::WinePrefix() : path_(dir_.Path() + "/prefix")
{
    std::filesystem::create_directories(dir_.Path() + "/home");
    // No display: creating the prefix opens no window.
    std::vector<EnvSetting> env = Env("");
    env.push_back({"DISPLAY", std::nullopt});
    RunResult boot = Run({"wine", "wineboot", "--init"}, env, Millis(180000), dir_.Path());
    if (!boot.Succeeded())
        throw std::runtime_error("wineboot --init failed: " + boot.err);
    RunResult reg = Run({"wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"},
                        env, Millis(60000), dir_.Path());
    if (!reg.Succeeded())
        throw std::runtime_error("setting Managed=N failed: " + reg.err);
    KillServer();
}

WinePrefix::~WinePrefix()
{
    KillServer();
}

std::vector<EnvSetting> WinePrefix::Env(const std::string& display) const
{
    // wineboot runs winemenubuilder, which writes menu entries and file
    // associations for the prefix's programs under the home folder. It is
    // turned off, and Wine gets a home of its own besides, so that nothing
    // of the test lands in the user's desktop.
    const std::string home = dir_.Path() + "/home";
    std::vector<EnvSetting> env = {{"WINEPREFIX", path_},
                                   {"WINEDLLOVERRIDES", std::string("mscoree,mshtml=;winemenubuilder.exe=d")},
                                   {"WINEDEBUG", std::string("-all")},
                                   {"HOME", home},
                                   {"XDG_CONFIG_HOME", home + "/.config"},
                                   {"XDG_DATA_HOME", home + "/.local/share"},
                                   {"XDG_CACHE_HOME", home + "/.cache"}};
    if (!display.empty())
        env.push_back({"DISPLAY", display});
    return env;
}

void WinePrefix::KillServer() const
{
    Run({"wineserver", "-k"}, Env(""), Millis(20000), dir_.Path());
    Run({"wineserver", "-w"}, Env(""), Millis(20000), dir_.Path());
}

WineDriver::WineDriver(XClient& x, const WinePrefix& prefix, const std::string& display, const std::string& exe,
                       const std::string& probe)
    : ProgramDriver(x),
      prefix_(prefix),
      display_(display),
      probe_(probe),
      outputLog_(prefix.ScratchDir() + "/program.log")
{
    // Wine says so on standard error when it cannot read the program's
    // manifest or find an assembly the manifest depends on; of all its
    // messages, only those reach the program's output.
    std::vector<EnvSetting> env = prefix_.Env(display_);
    env.push_back({"WINEDEBUG", std::string("-all,err+actctx,fixme+actctx")});
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"wine", exe}, env, outputLog_);
}

std::string WineDriver::Accessible(const std::string& title)
{
    RunResult r = Probe({"accessible", title});
    return r.Succeeded() ? r.out : "";
}

RunResult WineDriver::Probe(const std::vector<std::string>& args, Millis limit)
{
    std::vector<std::string> argv = {"wine", probe_};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, prefix_.Env(display_), limit + kWineStart, prefix_.ScratchDir());
}

std::optional<std::string> WineDriver::WaitForBox(const std::string& caption, Millis timeout)
{
    RunResult r = Probe({"wait-box", caption, std::to_string(timeout.count())}, timeout);
    if (!r.Succeeded())
        return std::nullopt;
    return r.out;
}

bool WineDriver::DismissBox(const std::string& caption, Dismissal how)
{
    bool sent = false;
    switch (how) {
    case Dismissal::kOkButton: sent = Probe({"press-ok", caption}).Succeeded(); break;
    case Dismissal::kCloseBox: sent = Probe({"close", caption}).Succeeded(); break;
    default:
        // Keys typed into Wine's boxes are not delivered reliably without a
        // window manager; the probe presses the button instead.
        return false;
    }
    // Dismissed means gone.
    return sent && Probe({"wait-gone", caption, std::to_string(kBoxGone.count())}, kBoxGone).Succeeded();
}

bool WineDriver::WindowExists(const std::string& title)
{
    return Probe({"exists", title}).Succeeded();
}

std::optional<Rect> WineDriver::WaitForWindow(const std::string& title, Millis timeout)
{
    RunResult r = Probe({"wait-window", title, std::to_string(timeout.count())}, timeout);
    if (!r.Succeeded())
        return std::nullopt;
    Rect rect;
    std::istringstream in(r.out);
    if (!(in >> rect.x >> rect.y >> rect.width >> rect.height))
        return std::nullopt;
    title_ = title;
    return rect;
}

bool WineDriver::TypeChar(char c)
{
    // The probe sends the character and waits until the window procedure has
    // handled it.
    return Probe({"char", title_, std::to_string(static_cast<unsigned char>(c))}).Succeeded();
}

bool WineDriver::Drag(const std::vector<Point>& path)
{
    std::vector<std::string> args = {"drag", title_};
    for (const Point& p : path) {
        args.push_back(std::to_string(p.x));
        args.push_back(std::to_string(p.y));
    }
    return Probe(args).Succeeded();
}

bool WineDriver::RequestClose()
{
    return Probe({"close", title_}).Succeeded();
}

std::optional<ExitStatus> WineDriver::WaitForExit(Millis timeout)
{
    return process_->Wait(timeout);
}

std::string WineDriver::Log()
{
    return "program output: " + Tail(outputLog_);
}

}  // namespace e2e
