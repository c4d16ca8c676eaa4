#include "tests/wine/wine_driver.h"

#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// How long Wine may take to start a program in a prefix that already exists.
const Millis kWineStart(20000);

}  // namespace

WinePrefix::WinePrefix() : path_(dir_.Path() + "/prefix")
{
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
    std::vector<EnvSetting> env = {{"WINEPREFIX", path_},
                                   {"WINEDLLOVERRIDES", std::string("mscoree,mshtml=")},
                                   {"WINEDEBUG", std::string("-all")}};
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
    switch (how) {
    case Dismissal::kOkButton: return Probe({"press-ok", caption}).Succeeded();
    case Dismissal::kCloseBox: return Probe({"close", caption}).Succeeded();
    default:
        // Keys typed into Wine's boxes are not delivered reliably without a
        // window manager; the probe presses the button instead.
        return false;
    }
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

void WineDriver::TypeChar(char c)
{
    Probe({"char", title_, std::to_string(static_cast<unsigned char>(c))});
}

void WineDriver::Drag(const std::vector<Point>& path)
{
    std::vector<std::string> args = {"drag", title_};
    for (const Point& p : path) {
        args.push_back(std::to_string(p.x));
        args.push_back(std::to_string(p.y));
    }
    Probe(args);
}

void WineDriver::RequestClose()
{
    Probe({"close", title_});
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
