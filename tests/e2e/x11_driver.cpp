#include "tests/e2e/x11_driver.h"

#include <X11/keysym.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/wait.h"

namespace e2e {

namespace {

// How long a window may take to take the focus, or a box to go, on a busy
// machine.
const Millis kInputLimit(20000);

}  // namespace

X11Driver::X11Driver(XClient& x, const std::string& program, const std::string& display, const std::string& textLogger,
                     const std::string& workDir, const std::vector<EnvSetting>& extraEnv)
    : ProgramDriver(x), textLog_(workDir + "/drawn-text.log"), outputLog_(workDir + "/program.log")
{
    // No Wayland compositor either, not even the desktop's own, which a
    // build with the Wayland driver would prefer to the X display.
    std::vector<EnvSetting> env = {{"DISPLAY", display},
                                   {"WAYLAND_DISPLAY", workDir + "/no-wayland-compositor"},
                                   {"WAYLAND_SOCKET", std::nullopt},
                                   {"LD_PRELOAD", textLogger},
                                   {"QS_TEXT_LOG", textLog_},
                                   // Sanitizer builds accept a preload ahead of their runtime.
                                   {"ASAN_OPTIONS", std::string("verify_asan_link_order=0")}};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{program}, env, outputLog_);
}

namespace {

// One string the program drew.
struct DrawnText {
    XWindow drawable = 0;
    int x = 0, y = 0;  // where its baseline starts
    std::string text;
};

// The strings drawn after the offset in the log.
std::vector<DrawnText> ReadDrawnText(const std::string& path, size_t offset)
{
    std::vector<DrawnText> drawn;
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        DrawnText d;
        if (!(fields >> d.drawable >> d.x >> d.y))
            continue;
        fields.get();  // the blank before the text
        std::string escaped((std::istreambuf_iterator<char>(fields)), std::istreambuf_iterator<char>());
        for (size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '\\' && i + 1 < escaped.size()) {
                d.text += escaped[i + 1] == 'n' ? '\n' : escaped[i + 1];
                ++i;
            } else {
                d.text += escaped[i];
            }
        }
        drawn.push_back(d);
    }
    return drawn;
}

}  // namespace

std::optional<std::string> X11Driver::WaitForBox(const std::string& caption, Millis timeout)
{
    if (!x_->WaitViewable(caption, timeout))
        return std::nullopt;
    // The lines drawn since the previous box closed, each once, in order.
    std::string text;
    std::set<std::string> seen;
    for (const DrawnText& d : ReadDrawnText(textLog_, textSeen_))
        if (seen.insert(d.text).second)
            text += d.text + "\n";
    return text;
}

bool X11Driver::DismissBox(const std::string& caption, Dismissal how)
{
    std::vector<XWindow> boxes = x_->FindByTitle(caption);
    if (boxes.empty())
        return false;
    XWindow box = boxes.front();
    std::ifstream in(textLog_, std::ios::binary | std::ios::ate);
    if (in)
        textSeen_ = static_cast<size_t>(in.tellg());
    bool done = false;
    switch (how) {
    case Dismissal::kEnter:
    case Dismissal::kSpace:
    case Dismissal::kEscape: {
        const unsigned long key = how == Dismissal::kEnter   ? XK_Return
                                  : how == Dismissal::kSpace ? XK_space
                                                             : XK_Escape;
        // The box takes the keyboard focus itself once it is mapped; a key
        // typed before that would go to whatever had the focus.
        done = x_->WaitForFocus(box, kInputLimit) && x_->TypeKeyInto(box, key, false);
        break;
    }
    case Dismissal::kCloseBox: done = x_->SendDeleteRequest(box); break;
    case Dismissal::kOkButton: {
        // A click just above the start of the button's label, once the box
        // has drawn it (a box is mapped before its first paint).
        std::optional<WindowInfo> info = x_->Info(box);
        std::optional<DrawnText> label;
        WaitUntil(kInputLimit, [&] {
            std::vector<DrawnText> drawn = ReadDrawnText(textLog_, 0);
            for (auto d = drawn.rbegin(); d != drawn.rend(); ++d)
                if (d->drawable == box && d->text == "OK") {
                    label = *d;
                    return true;
                }
            return false;
        });
        if (!info || !label)
            break;
        done = x_->MovePointerTo(info->rect.x + label->x + 3, info->rect.y + label->y - 3) && x_->PressInto(box, 1);
        done = x_->ReleaseButton(1) && done;
        break;
    }
    }
    // Dismissed means gone.
    return done && x_->WaitUntilGone(box, kInputLimit);
}

bool X11Driver::WindowExists(const std::string& title)
{
    return !x_->FindByTitle(title).empty();
}

std::optional<Rect> X11Driver::WaitForWindow(const std::string& title, Millis timeout)
{
    std::optional<WindowInfo> info = x_->WaitViewable(title, timeout);
    if (!info)
        return std::nullopt;
    window_ = info->id;
    client_ = info->rect;
    return client_;
}

bool X11Driver::TypeChar(char c)
{
    // The program gives its window the keyboard focus when it shows it.
    if (!x_->WaitForFocus(window_, kInputLimit))
        return false;
    if (c == 27)
        return x_->TypeKeyInto(window_, XK_Escape, false);
    if (c >= 'A' && c <= 'Z')
        return x_->TypeKeyInto(window_, XK_a + (c - 'A'), true);
    return x_->TypeKeyInto(window_, static_cast<unsigned char>(c), false);
}

bool X11Driver::StartHoldingKey(char c, Millis hold)
{
    if (!x_->WaitForFocus(window_, kInputLimit) || c < 'a' || c > 'z')
        return false;
    heldKey_ = static_cast<unsigned char>(c);
    heldUntil_ = std::chrono::steady_clock::now() + hold;
    return x_->Key(heldKey_, true);
}

bool X11Driver::KeyHeld()
{
    if (heldKey_ != 0 && std::chrono::steady_clock::now() >= heldUntil_) {
        (void)x_->Key(heldKey_, false);
        heldKey_ = 0;
    }
    return heldKey_ != 0;
}

bool X11Driver::Drag(const std::vector<Point>& path)
{
    if (path.empty())
        return false;
    bool ok = x_->MovePointerTo(client_.x + path.front().x, client_.y + path.front().y) && x_->PressInto(window_, 1);
    for (size_t i = 0; ok && i < path.size(); ++i) {
        ok = x_->MovePointerTo(client_.x + path[i].x, client_.y + path[i].y);
        std::this_thread::sleep_for(Millis(30));
    }
    return x_->ReleaseButton(1) && ok;
}

bool X11Driver::RequestClose()
{
    return x_->SendDeleteRequest(window_);
}

std::optional<ExitStatus> X11Driver::WaitForExit(Millis timeout)
{
    return process_->Wait(timeout);
}

std::string X11Driver::Log()
{
    return "program output: " + Tail(outputLog_);
}

}  // namespace e2e
