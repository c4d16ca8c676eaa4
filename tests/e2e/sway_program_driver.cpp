/*
 * Runs the program under sway with a text-logging library preloaded, and acts on its windows by
 * title through the session's commands, pointer and keys. Box text comes from the log file:
 * WaitForBox reads from the offset textSeen_, and DismissBox moves that offset to the log's end,
 * so each box is read before it is dismissed. WaitForWindow must succeed before TypeChar,
 * TypeAltF, Drag, RequestClose or StartHoldingKey, since it stores the title they aim at.
 */
#include "tests/e2e/sway_program_driver.h"
#include "tests/support/wait.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

// How long input may take to have its effect on a busy machine.
const Millis kInputLimit(20000);

// The texts laid out after the offset in the log, in order.
std::vector<std::string> ReadLaidOutText(const std::string& path, size_t offset)
{
    // A log that does not exist yet gives an empty list: the stream fails and the loop never
    // starts.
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
            // A backslash before n becomes a line feed; before another character it gives that
            // character. Skipping both at once keeps an escaped backslash followed by n from being
            // read as a line feed. A lone backslash at the end stays.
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
    // Example: a.b becomes [title="^a\.b$"]. The anchors keep out longer titles that merely
    // contain this one.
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
    // AddressSanitizer's link-order check would stop an instrumented program at start, because the
    // preloaded logger comes before its runtime.
    env.insert(env.end(), {{"LD_PRELOAD", textLogger},
                           {"QS_TEXT_LOG", textLog_},
                           {"ASAN_OPTIONS", std::string("verify_asan_link_order=0")}});
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{program}, env, outputLog_);
}

std::optional<std::string> SwayProgramDriver::WaitForBox(const std::string& caption, Millis timeout)
{
    // A shown window may not have laid out all its text yet. The offset stays put here, so a
    // repeated call returns the earlier lines and the newer ones.
    if (!sway_.WaitForWindow(caption, timeout))
        return std::nullopt;
    // The lines laid out since the previous box closed, each once, in order,
    // as the X11 driver's reader gives them (the button's label and the
    // digits pango lays out to measure them among them).
    std::string text;
    std::set<std::string> seen;
    for (const std::string& t : ReadLaidOutText(textLog_, textSeen_))
        if (seen.insert(t).second)
            text += t + "\n";
    return text;
}

bool SwayProgramDriver::Focus(const std::string& title)
{
    return sway_.Message({TitleCriterion(title), "focus"}).has_value();
}

bool SwayProgramDriver::WaitUntilGone(const std::string& title)
{
    return WaitUntil(kInputLimit, [&] { return !WindowExists(title); });
}

bool SwayProgramDriver::DismissBox(const std::string& caption, Dismissal how)
{
    std::optional<SwayWindow> box;
    for (const SwayWindow& w : sway_.Windows())
        if (w.name == caption)
            box = w;
    if (!box)
        return false;
    // Marked before any input is sent: once this box closes, the next may lay out its text at
    // once, and a later mark would skip it. The mark moves even if the dismissal then fails.
    std::ifstream in(textLog_, std::ios::binary | std::ios::ate);
    if (in)
        textSeen_ = static_cast<size_t>(in.tellg());
    bool done = false;
    switch (how) {
    case Dismissal::kEnter: done = Focus(caption) && sway_.Key("Return"); break;
    case Dismissal::kSpace: done = Focus(caption) && sway_.Key("space"); break;
    case Dismissal::kEscape: done = Focus(caption) && sway_.Key("Escape"); break;
    case Dismissal::kCloseBox: done = sway_.Message({TitleCriterion(caption), "kill"}).has_value(); break;
    case Dismissal::kOkButton: {
        // The button sits centred, a margin of 16 above the bottom edge, at
        // least 24 high: a click 12 above that margin is on it.
        const Rect& c = box->content;
        // Example: a box at 100,100 of 300 x 120 is clicked at 250,192; its button covers at least
        // y 180 to 204.
        done = sway_.MovePointer(c.x + c.width / 2, c.y + c.height - 16 - 12) && sway_.Button(true);
        // The release comes first in the expression, so it is sent even when the move or press
        // failed and no button stays down.
        done = sway_.Button(false) && done;
        break;
    }
    }
    // Dismissed means gone.
    return done && WaitUntilGone(caption);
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
    // Stored only on success; after a time-out, input still goes to the window found before.
    windowTitle_ = title;
    return w->content;
}

bool SwayProgramDriver::TypeChar(char c)
{
    if (!Focus(windowTitle_))
        return false;
    if (c == 27)
        return sway_.Key("Escape");
    return sway_.Type(std::string(1, c));
}

bool SwayProgramDriver::TypeAltF()
{
    return Focus(windowTitle_) && sway_.Type("f", {"alt"});
}

bool SwayProgramDriver::Drag(const std::vector<Point>& path)
{
    std::optional<SwayWindow> w;
    for (const SwayWindow& found : sway_.Windows())
        if (found.name == windowTitle_)
            w = found;
    if (path.empty() || !w)
        return false;
    const Rect& c = w->content;
    bool ok = sway_.MovePointer(c.x + path.front().x, c.y + path.front().y) && sway_.Button(true);
    // Starts at the first point again, so a path of one point is a plain click. A failed move ends
    // the loop, but the release below is still sent.
    for (size_t i = 0; ok && i < path.size(); ++i) {
        ok = sway_.MovePointer(c.x + path[i].x, c.y + path[i].y);
        std::this_thread::sleep_for(Millis(30));
    }
    return sway_.Button(false) && ok;
}

bool SwayProgramDriver::RequestClose()
{
    return sway_.Message({TitleCriterion(windowTitle_), "kill"}).has_value();
}

bool SwayProgramDriver::StartHoldingKey(char c, Millis hold)
{
    if (c < 'a' || c > 'z' || !Focus(windowTitle_))
        return false;
    holder_ = sway_.HoldKey(std::string(1, c), hold);
    // The hold lasts as long as this process runs, which is also what KeyHeld asks.
    return holder_->Running();
}

bool SwayProgramDriver::KeyHeld()
{
    return holder_ && holder_->Running();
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
