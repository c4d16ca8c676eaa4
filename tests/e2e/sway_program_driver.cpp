#include "tests/e2e/sway_program_driver.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

// The texts laid out after the offset in the log, in order.
std::vector<std::string> ReadLaidOutText(const std::string& path, size_t offset)
{
    std::vector<std::string> texts;
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string line;
    while (std::getline(in, line)) {
        // "0 0 0 text": the X11 logger's format with no drawable or place.
        if (line.size() < 6)
            continue;
        std::string escaped = line.substr(6), text;
        for (size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '\\' && i + 1 < escaped.size()) {
                text += escaped[i + 1] == 'n' ? '\n' : escaped[i + 1];
                ++i;
            } else {
                text += escaped[i];
            }
        }
        texts.push_back(text);
    }
    return texts;
}

// sway's criteria match titles as regular expressions: the title, quoted.
std::string TitleCriterion(const std::string& title)
{
    std::string quoted;
    for (char c : title) {
        if (std::string("\\^$.|?*+()[]{}\"").find(c) != std::string::npos)
            quoted += '\\';
        quoted += c;
    }
    return "[title=\"^" + quoted + "$\"]";
}

}  // namespace

SwayProgramDriver::SwayProgramDriver(SwaySession& sway, const std::string& program, const std::string& textLogger,
                                     const std::string& workDir, const std::vector<EnvSetting>& extraEnv)
    : sway_(sway), textLog_(workDir + "/laid-out-text.log"), outputLog_(workDir + "/program.log")
{
    std::vector<EnvSetting> env = sway.ClientEnv();
    env.insert(env.end(), {{"LD_PRELOAD", textLogger},
                           {"QS_TEXT_LOG", textLog_},
                           {"ASAN_OPTIONS", std::string("verify_asan_link_order=0")}});
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{program}, env, outputLog_);
}

std::optional<std::string> SwayProgramDriver::WaitForBox(const std::string& caption, Millis timeout)
{
    if (!sway_.WaitForWindow(caption, timeout))
        return std::nullopt;
    // The box's text is the first one laid out besides its button's label
    // (pango itself lays out digits afterwards to measure them).
    for (const std::string& t : ReadLaidOutText(textLog_, textSeen_))
        if (t != "OK")
            return t;
    return std::string();
}

void SwayProgramDriver::Focus(const std::string& title)
{
    sway_.Message({TitleCriterion(title), "focus"});
}

bool SwayProgramDriver::DismissBox(const std::string& caption, Dismissal how)
{
    std::optional<SwayWindow> box;
    for (const SwayWindow& w : sway_.Windows())
        if (w.name == caption)
            box = w;
    if (!box)
        return false;
    std::ifstream in(textLog_, std::ios::binary | std::ios::ate);
    if (in)
        textSeen_ = static_cast<size_t>(in.tellg());
    switch (how) {
    case Dismissal::kEnter: Focus(caption), sway_.Key("Return"); return true;
    case Dismissal::kSpace: Focus(caption), sway_.Key("space"); return true;
    case Dismissal::kEscape: Focus(caption), sway_.Key("Escape"); return true;
    case Dismissal::kCloseBox: sway_.Message({TitleCriterion(caption), "kill"}); return true;
    case Dismissal::kOkButton: {
        // The button sits centred, a margin of 16 above the bottom edge, at
        // least 24 high: a click 12 above that margin is on it.
        const Rect& c = box->content;
        sway_.MovePointer(c.x + c.width / 2, c.y + c.height - 16 - 12);
        sway_.Button(true);
        sway_.Button(false);
        return true;
    }
    }
    return false;
}

bool SwayProgramDriver::WindowExists(const std::string& title)
{
    for (const SwayWindow& w : sway_.Windows())
        if (w.name == title)
            return true;
    return false;
}

std::optional<Rect> SwayProgramDriver::WaitForWindow(const std::string& title, Millis timeout)
{
    std::optional<SwayWindow> w = sway_.WaitForWindow(title, timeout);
    if (!w)
        return std::nullopt;
    windowTitle_ = title;
    return w->content;
}

void SwayProgramDriver::TypeChar(char c)
{
    Focus(windowTitle_);
    if (c == 27)
        sway_.Key("Escape");
    else
        sway_.Type(std::string(1, c));
}

void SwayProgramDriver::TypeAltF()
{
    Focus(windowTitle_);
    sway_.Type("f", {"alt"});
}

void SwayProgramDriver::Drag(const std::vector<Point>& path)
{
    std::optional<SwayWindow> w;
    for (const SwayWindow& found : sway_.Windows())
        if (found.name == windowTitle_)
            w = found;
    if (path.empty() || !w)
        return;
    const Rect& c = w->content;
    sway_.MovePointer(c.x + path.front().x, c.y + path.front().y);
    sway_.Button(true);
    for (const Point& p : path) {
        sway_.MovePointer(c.x + p.x, c.y + p.y);
        std::this_thread::sleep_for(Millis(30));
    }
    sway_.Button(false);
}

void SwayProgramDriver::RequestClose()
{
    sway_.Message({TitleCriterion(windowTitle_), "kill"});
}

std::optional<ExitStatus> SwayProgramDriver::WaitForExit(Millis timeout)
{
    return process_->Wait(timeout);
}

std::string SwayProgramDriver::Log()
{
    return "program output: " + Tail(outputLog_);
}

}  // namespace e2e
