/*
 * Starts X servers as child processes, then looks at their windows and feeds them input over an
 * Xlib connection. A server reports its display number through a pipe; an XClient opened on that
 * display reads windows, properties and pixels, and passes input on to free functions that work on
 * a bare Display. Input goes through XTEST and is followed by XSync, and the stricter helpers then
 * ask the server whether it took effect. Xlib's error handler is shared by the whole process:
 * opening an XClient installs one that ignores errors, and ErrorTrap replaces it for a while where
 * a failure has to be noticed.
 */
#include "tests/support/x_display.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

namespace harness {

std::string ToString(const Rgb& c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// Returns -1 for pictures of different sizes, so callers must tell that apart from 0, which means
// identical.
long DifferingPixels(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    long n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        n += a.pixels[i] != b.pixels[i];
    return n;
}

// Samples every seventh pixel in both directions to stay quick: a 100 x 100 picture gives 15 x 15
// = 225 samples. Details narrower than that can be missed.
Rgb DominantColour(const Picture& p)
{
    std::map<uint32_t, int> counts;
    for (int y = 0; y < p.height; y += 7)
        for (int x = 0; x < p.width; x += 7) {
            Rgb c = p.At(x, y);
            // Packs the channels into one key, which needs each to be within 0..255: (255, 128, 0)
            // becomes 0xFF8000 and is unpacked the same way below.
            ++counts[(c.r << 16) | (c.g << 8) | c.b];
        }
    uint32_t best = 0;
    int bestCount = -1;
    // Keys come in ascending order and only a higher count replaces the best, so a tie goes to the
    // lowest key. An empty picture leaves best at 0, which is black.
    for (const auto& [key, count] : counts)
        if (count > bestCount)
            best = key, bestCount = count;
    return Rgb{static_cast<int>(best >> 16), static_cast<int>((best >> 8) & 255), static_cast<int>(best & 255)};
}

XServer::XServer(const std::vector<std::string>& argv, const std::vector<EnvSetting>& env, const std::string& logPath)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    // -displayfd lets the server pick a free display number itself and write it to the pipe, so
    // servers started side by side do not compete for one number. It goes right after the program
    // name, before the caller's arguments.
    std::vector<std::string> all = {argv.front(), "-displayfd", std::to_string(fds[1])};
    all.insert(all.end(), argv.begin() + 1, argv.end());
    process_ = std::make_unique<ChildProcess>(all, env, logPath, fds[1]);
    // The parent must drop its copy of the write end: while it stayed open, a server that died
    // would never show up as end of file on the read end.
    close(fds[1]);
    // The server writes the display number once it accepts connections.
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    // The number may arrive in pieces, so reading goes on up to the newline. The 30 seconds bound
    // each wait for data, not the whole loop.
    while (number.find('\n') == std::string::npos && poll(&pfd, 1, 30000) > 0) {
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    // Covers a timeout, a failed read and a server that exited: without the newline the number may
    // be cut short and is not used.
    if (number.find('\n') == std::string::npos)
        throw std::runtime_error(argv.front() + " did not start: " + Tail(logPath));
    // "7\n" becomes ":7".
    display_ = ":" + number.substr(0, number.find('\n'));
}

XServer::~XServer()
{
    Kill();
}

void XServer::Kill()
{
    process_->Kill();
}

namespace {

std::vector<std::string> XvfbArguments(const XvfbScreen& screen, bool withGlx,
                                       const std::vector<std::string>& extraArguments)
{
    // The form Xvfb expects for a screen, for example 1280x720x24.
    const std::string size =
        std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x" + std::to_string(screen.depth);
    // -noreset keeps the server from resetting when its last client disconnects, so its state
    // survives between one test client and the next.
    std::vector<std::string> argv = {"Xvfb", "-screen", "0", size, "-nolisten", "tcp", "-noreset"};
    if (!withGlx)
        argv.insert(argv.end(), {"-extension", "GLX"});
    argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
    return argv;
}

std::vector<std::string> XephyrArguments(const std::vector<std::string>& arguments)
{
    // Xephyr is itself an X client: its constructor below passes the host's display in DISPLAY,
    // which is where its window opens.
    std::vector<std::string> argv = {"Xephyr", "-nolisten", "tcp", "-noreset"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

}  // namespace

XvfbServer::XvfbServer(int width, int height, bool withGlx, const std::string& logPath,
                       const std::vector<std::string>& extraArguments)
    : XServer(XvfbArguments(XvfbScreen{width, height, 24}, withGlx, extraArguments), {}, logPath)
{}

XvfbServer::XvfbServer(const XvfbScreen& screen, bool withGlx, const std::string& logPath,
                       const std::vector<std::string>& extraArguments)
    : XServer(XvfbArguments(screen, withGlx, extraArguments), {}, logPath)
{}

XephyrServer::XephyrServer(const std::string& hostDisplay, const std::vector<std::string>& arguments,
                           const std::string& logPath)
    : XServer(XephyrArguments(arguments), {{"DISPLAY", hostDisplay}}, logPath)
{}

namespace {

// Windows vanish while the tests look at them; such errors are expected.
int IgnoreXError(::Display*, XErrorEvent*)
{
    // Xlib ignores the value; what matters is that this handler returns, since Xlib's default one
    // ends the process on a protocol error.
    return 0;
}

// The error code an ErrorTrap caught; 0 for none.
int trappedError = 0;

// Records the error for the ErrorTrap that is set.
int TrapXError(::Display*, XErrorEvent* e)
{
    // Keeps the first error, since later ones are often only its consequences.
    if (trappedError == 0)
        trappedError = e->error_code;
    return 0;
}

// Catches the errors of the requests made on dpy while it lives, instead of
// letting whatever handler is set swallow them, and puts that handler back
// afterwards (GLFW's way).
class ErrorTrap {
public:
    // trappedError is shared by all traps and cleared here, so a second trap set inside the life
    // of another would wipe out what the first had caught.
    explicit ErrorTrap(::Display* dpy) : dpy_(dpy)
    {
        // Errors arrive asynchronously. This brings in those of earlier requests while the old
        // handler is still set, so that they are not blamed on the requests under the trap.
        XSync(dpy_, False);
        trappedError = 0;
        previous_ = XSetErrorHandler(TrapXError);
    }
    // Does not sync: call Failed() after the last request of interest, or its error may arrive
    // after the old handler is back.
    ~ErrorTrap() { XSetErrorHandler(previous_); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Waits for the server's answers to every request so far; true if any
    // of them failed.
    bool Failed()
    {
        XSync(dpy_, False);
        return trappedError != 0;
    }

private:
    ::Display* dpy_;
    int (*previous_)(::Display*, XErrorEvent*) = nullptr;
};

// True if w is a or lies inside a.
bool IsInside(::Display* dpy, Window w, Window a)
{
    // Climbs from w towards the root. The two special focus values, none and PointerRoot, are not
    // windows and end the walk before any query.
    while (w != 0 && w != PointerRoot) {
        if (w == a)
            return true;
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n))
            return false;
        // Only the parent is wanted, but Xlib allocates the list of children as well.
        if (children != nullptr)
            XFree(children);
        // The root itself is never compared as an ancestor, so a window directly below it that is
        // not a counts as outside.
        if (parent == root)
            return false;
        w = parent;
    }
    return false;
}

// Selects the events on w for this connection (replacing what it selected
// there); false if w is gone.
bool SelectOn(::Display* dpy, Window w, long mask)
{
    // An event selection belongs to one connection, so this leaves what the window's own program
    // selected untouched.
    ErrorTrap trap(dpy);
    XSelectInput(dpy, w, mask);
    return !trap.Failed();
}

// What a predicate for XCheckIfEvent looks for: a key press on a window.
struct KeyEcho {
    Window window;
    unsigned int keycode;
};

// Predicate for XCheckIfEvent: the KeyPress of the key on the window.
Bool IsKeyEcho(::Display*, XEvent* e, XPointer arg)
{
    const KeyEcho* want = reinterpret_cast<const KeyEcho*>(arg);
    return e->type == KeyPress && e->xkey.window == want->window && e->xkey.keycode == want->keycode;
}

// Predicate for XCheckIfEvent: any event of the window.
Bool IsOnWindow(::Display*, XEvent* e, XPointer arg)
{
    return e->xany.window == *reinterpret_cast<Window*>(arg);
}

// One 8-bit channel from a pixel value and the channel's mask: 5 or 6 bits
// (depth 16) are scaled up to 0..255 with rounding, 8 bits stay as they are.
int Channel(unsigned long pixel, unsigned long mask)
{
    // Without a set bit the loop below would find no end, and max would be 0 in the division.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    // For mask 0xF800 the shift is 11 and max is 31; a value of 16 gives (16 * 255 + 15) / 31 =
    // 132. With 8 bits max is 255 and the value comes back unchanged.
    const unsigned long max = mask >> shift;
    const unsigned long value = (pixel & mask) >> shift;
    return static_cast<int>((value * 255 + max / 2) / max);
}

}  // namespace

XClient::XClient(const std::string& display)
{
    dpy_ = XOpenDisplay(display.c_str());
    if (dpy_ == nullptr)
        throw std::runtime_error("cannot open display " + display);
    // Holds for the whole process, not only this connection. From here on a failed request shows
    // only in its return value or through an ErrorTrap.
    XSetErrorHandler(IgnoreXError);
    int ev, err, major, minor;
    // The input functions depend on XTEST, so a server without it is refused here rather than at
    // the first key or click.
    if (!XTestQueryExtension(dpy_, &ev, &err, &major, &minor))
        throw std::runtime_error("XTEST missing on " + display);
}

XClient::~XClient()
{
    if (dpy_ != nullptr)
        XCloseDisplay(dpy_);
}

Rect XClient::Screen() const
{
    return Rect{0, 0, DisplayWidth(dpy_, DefaultScreen(dpy_)), DisplayHeight(dpy_, DefaultScreen(dpy_))};
}

// Gives nothing for a missing property and for one not stored as 8-bit items. The length limit
// counts 32-bit units, so at most 256 KiB are read.
std::optional<std::string> XClient::TextProperty(Window w, const std::string& atom)
{
    Atom prop = XInternAtom(dpy_, atom.c_str(), False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, prop, 0, 65536, False, AnyPropertyType, &type, &format, &count, &after, &data) !=
            Success ||
        data == nullptr)
        return std::nullopt;
    std::optional<std::string> text;
    if (format == 8)
        text = std::string(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
}

// A missing property and one of another format both give an empty list, the same as a property
// with no items.
std::vector<long> XClient::CardinalProperty(Window w, const std::string& atom)
{
    Atom prop = XInternAtom(dpy_, atom.c_str(), False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(dpy_, w, prop, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        // NOTE: Xlib hands 32-bit items back as longs.
        if (format == 32)
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        XFree(data);
    }
    return values;
}

// A _NET_WM_NAME that is present but empty still counts as the title; WM_NAME is asked only when
// the first gives no text at all.
std::optional<std::string> XClient::Title(Window w)
{
    if (auto name = TextProperty(w, "_NET_WM_NAME"))
        return name;
    return TextProperty(w, "WM_NAME");
}

// The order is the server's stacking order, bottom window first.
std::vector<XWindow> XClient::TopLevelWindows()
{
    std::vector<XWindow> windows;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n))
        return windows;
    windows.assign(children, children + n);
    if (children != nullptr)
        XFree(children);
    return windows;
}

std::vector<XWindow> XClient::FindByTitle(const std::string& title)
{
    // The root's children, and the windows a window manager manages, which
    // it has put inside frames of its own (it lists them on the root).
    std::vector<XWindow> windows = TopLevelWindows();
    Atom clientList = XInternAtom(dpy_, "_NET_CLIENT_LIST", False);
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (format == 32)
            for (unsigned long i = 0; i < count; ++i)
                windows.push_back(reinterpret_cast<const unsigned long*>(data)[i]);
        XFree(data);
    }
    std::vector<XWindow> found;
    for (XWindow w : windows) {
        // A window can be both a child of the root and in the manager's list; it is reported once.
        if (std::find(found.begin(), found.end(), w) != found.end())
            continue;
        auto t = Title(w);
        if (t && *t == title)
            found.push_back(w);
    }
    return found;
}

std::optional<WindowInfo> XClient::Info(Window w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a))
        return std::nullopt;
    WindowInfo info;
    info.id = w;
    Window child;
    // The attributes give a position relative to the parent, which under a window manager may be a
    // frame. Translating the window's own corner gives its place on the screen.
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &info.rect.x, &info.rect.y, &child);
    info.rect.width = a.width;
    info.rect.height = a.height;
    // Viewable means that the window and all its ancestors are mapped; it may still be covered by
    // others.
    info.viewable = a.map_state == IsViewable;
    return info;
}

std::optional<WindowInfo> XClient::WaitViewable(const std::string& title, Millis timeout)
{
    // The loop tests the deadline at its end, so even a zero timeout gets one look. When several
    // windows share the title, the first viewable one is returned.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        for (Window w : FindByTitle(title)) {
            auto info = Info(w);
            if (info && info->viewable)
                return info;
        }
        std::this_thread::sleep_for(Millis(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::optional<SizeHints> XClient::NormalHints(Window w)
{
    XSizeHints h;
    long supplied = 0;
    if (!XGetWMNormalHints(dpy_, w, &h, &supplied))
        return std::nullopt;
    SizeHints s;
    // The sizes copied below mean something only where the matching flag is set.
    s.hasMin = h.flags & PMinSize;
    s.hasMax = h.flags & PMaxSize;
    // A position counts whether the program or the user chose it.
    s.hasPosition = h.flags & (PPosition | USPosition);
    s.minWidth = h.min_width, s.minHeight = h.min_height;
    s.maxWidth = h.max_width, s.maxHeight = h.max_height;
    return s;
}

std::vector<std::string> XClient::Protocols(Window w)
{
    std::vector<std::string> names;
    Atom* atoms = nullptr;
    int n = 0;
    if (XGetWMProtocols(dpy_, w, &atoms, &n)) {
        for (int i = 0; i < n; ++i) {
            char* name = XGetAtomName(dpy_, atoms[i]);
            if (name != nullptr)
                names.push_back(name), XFree(name);
        }
        XFree(atoms);
    }
    return names;
}

// Reads from the root window, so the picture shows what is on the screen there, including windows
// that overlap the one of interest.
Picture XClient::Grab(const Rect& r)
{
    Picture p;
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), r.x, r.y, static_cast<unsigned>(r.width),
                            static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    // The server refuses a rectangle that reaches outside the screen; the ignored error then shows
    // as a null image and gives an empty picture.
    if (img == nullptr)
        return p;
    p.width = r.width;
    p.height = r.height;
    p.pixels.reserve(static_cast<size_t>(r.width) * r.height);
    // TrueColor, at the depth the server was started with: the masks say
    // where each channel lies and how many bits it has.
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            unsigned long v = XGetPixel(img, x, y);
            p.pixels.push_back(Rgb{Channel(v, img->red_mask), Channel(v, img->green_mask), Channel(v, img->blue_mask)});
        }
    XDestroyImage(img);
    return p;
}

bool Focus(::Display* dpy, Window w)
{
    // Under the handler that ignores errors a refused request would pass unnoticed.
    ErrorTrap trap(dpy);
    XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
    // BadMatch for a window that is not viewable, BadWindow for one gone.
    if (trap.Failed())
        return false;
    // An accepted request is not proof enough, so the server is asked who has the focus now. A
    // focused child of w counts as well.
    return HasFocus(dpy, w);
}

bool HasFocus(::Display* dpy, Window w)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return IsInside(dpy, focus, w);
}

// Looks before it checks the time, so a window that already has the focus succeeds even with a
// zero timeout.
bool WaitForFocus(::Display* dpy, Window w, Millis timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!HasFocus(dpy, w)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(Millis(10));
    }
    return true;
}

bool MovePointer(::Display* dpy, int rootX, int rootY)
{
    // The result says only that the request could be made, not where the pointer ended up;
    // MovePointerTo checks that.
    bool ok = XTestFakeMotionEvent(dpy, DefaultScreen(dpy), rootX, rootY, CurrentTime);
    XSync(dpy, False);
    return ok;
}

bool Button(::Display* dpy, int button, bool press)
{
    bool ok = XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), press, CurrentTime);
    // After this the server has processed the event, so a query that follows on this connection
    // sees the new button state.
    XSync(dpy, False);
    return ok;
}

namespace {

// The key that gives keysym in the server's keymap as it is now, searched as
// XKeysymToKeycode searches (column by column), but asked of the server
// rather than of this connection's copy, which a layout change leaves stale
// until the connection reads the MappingNotify.
KeyCode CurrentKeycode(::Display* dpy, unsigned long keysym)
{
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(dpy, &low, &high);
    KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(low), high - low + 1, &perCode);
    // 0 can stand for "no such key" because X keycodes start at 8.
    if (map == nullptr)
        return 0;
    KeyCode found = 0;
    // The map holds perCode entries for each keycode in turn: with low 8 and perCode 4, column 1
    // of code 38 is entry (38 - 8) * 4 + 1 = 121. Going column by column prefers a key that gives
    // the keysym without modifiers over one that needs Shift.
    for (int column = 0; column < perCode && found == 0; ++column)
        for (int code = low; code <= high && found == 0; ++code)
            if (map[(code - low) * perCode + column] == keysym)
                found = static_cast<KeyCode>(code);
    XFree(map);
    return found;
}

}  // namespace

// Sends only the key itself. A keysym from a shifted column, such as XK_A, yields the plain key,
// so the caller has to hold Shift as well. Each press needs its own call to release it.
bool Key(::Display* dpy, unsigned long keysym, bool press)
{
    KeyCode code = CurrentKeycode(dpy, keysym);
    if (code == 0)
        return false;
    bool ok = XTestFakeKeyEvent(dpy, code, press, CurrentTime);
    XSync(dpy, False);
    return ok;
}

bool TapKeyHolding(::Display* dpy, unsigned long keysym, const std::vector<unsigned long>& held)
{
    KeyCode code = CurrentKeycode(dpy, keysym);
    std::vector<KeyCode> heldCodes;
    // All codes are looked up before anything is pressed, so a key missing from the keymap ends
    // the call with no modifier left down.
    for (unsigned long h : held)
        heldCodes.push_back(CurrentKeycode(dpy, h));
    if (code == 0 || std::find(heldCodes.begin(), heldCodes.end(), 0) != heldCodes.end())
        return false;
    bool ok = true;
    // The call stands before "&& ok" so that it is made even after an earlier failure; the other
    // way round, a failed press would skip the releases.
    for (KeyCode h : heldCodes)
        ok = XTestFakeKeyEvent(dpy, h, True, CurrentTime) && ok;
    ok = XTestFakeKeyEvent(dpy, code, True, CurrentTime) && ok;
    ok = XTestFakeKeyEvent(dpy, code, False, CurrentTime) && ok;
    // Released in reverse order, as fingers would, and after the key itself, so that the whole tap
    // carries the modifiers.
    for (auto h = heldCodes.rbegin(); h != heldCodes.rend(); ++h)
        ok = XTestFakeKeyEvent(dpy, *h, False, CurrentTime) && ok;
    XSync(dpy, False);
    return ok;
}

bool TapKey(::Display* dpy, unsigned long keysym, bool shift)
{
    return TapKeyHolding(dpy, keysym, shift ? std::vector<unsigned long>{XK_Shift_L} : std::vector<unsigned long>{});
}

bool SendDeleteRequest(::Display* dpy, Window w)
{
    // What a window manager sends when the user closes a window. The program is asked to close and
    // may refuse or show a question first, so true does not mean that the window is gone.
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever that client has selected.
    bool ok = XSendEvent(dpy, w, False, NoEventMask, &e) != 0;
    XSync(dpy, False);
    return ok;
}

bool TapKeyInto(::Display* dpy, Window w, unsigned long keysym, const std::vector<unsigned long>& held, Millis timeout)
{
    const KeyCode code = CurrentKeycode(dpy, keysym);
    // Selecting comes before the tap, since the server reports to this connection only key presses
    // that happen after it.
    if (code == 0 || !SelectOn(dpy, w, KeyPressMask))
        return false;
    // The state the press must carry: the modifiers the held keys give.
    unsigned int modifiers = 0;
    // The modifier map has eight rows of max_keypermod keycodes, and row m stands for state bit 1
    // << m. Left Shift, found in row 0, adds 1; a Control key, in row 2, adds 4.
    XModifierKeymap* map = XGetModifierMapping(dpy);
    for (unsigned long h : held) {
        const KeyCode hc = CurrentKeycode(dpy, h);
        for (int m = 0; m < 8 && map != nullptr; ++m)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (hc != 0 && map->modifiermap[m * map->max_keypermod + k] == hc)
                    modifiers |= 1u << m;
    }
    if (map != nullptr)
        XFreeModifiermap(map);

    bool seen = false;
    if (TapKeyHolding(dpy, keysym, held)) {
        KeyEcho want{w, code};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!seen) {
            XEvent e;
            if (XCheckIfEvent(dpy, &e, IsKeyEcho, reinterpret_cast<XPointer>(&want))) {
                // Asks only that the wanted modifiers are among those set, so an active Num Lock
                // does no harm. A press without them ends the wait as a failure, since the key was
                // tapped once and no better one will follow.
                seen = (e.xkey.state & modifiers) == modifiers;
                if (!seen)
                    break;
                continue;
            }
            // The time left is worked out anew on each pass. One poll lasts at most 20 ms, so
            // events are looked for again soon even if the socket stays quiet.
            const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
            poll(&pfd, 1, static_cast<int>(std::min<long>(left.count(), 20)));
            XSync(dpy, False);
        }
    }
    // The window may have gone with the key (Esc, Enter in a box).
    SelectOn(dpy, w, NoEventMask);
    // SelectOn has waited for the server, so what was sent for w before the selection ended is
    // already in the queue. It is thrown away here, lest a later call on this connection take an
    // old key press for its own.
    XEvent e;
    while (XCheckIfEvent(dpy, &e, IsOnWindow, reinterpret_cast<XPointer>(&w))) {
    }
    return seen;
}

// Fails when the pointer did not land exactly there, for instance because the target is beyond the
// screen edge and the server held it back.
bool MovePointerTo(::Display* dpy, int rootX, int rootY)
{
    if (!MovePointer(dpy, rootX, rootY))
        return false;
    Window root, child;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    return XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &wx, &wy, &mask) && x == rootX &&
           y == rootY;
}

// Leaves the button down on success; ReleaseButton lets it go. The pointer must already be over w,
// for instance through MovePointerTo.
bool PressInto(::Display* dpy, Window w, int button)
{
    Window root, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    // The top-level window under the pointer must be w or hold it (a frame).
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &wx, &wy, &mask) || child == 0 ||
        !IsInside(dpy, w, child))
        return false;
    if (!Button(dpy, button, true))
        return false;
    // Checks that the server counts the button as down. The bit follows from the number: button 1
    // is 256, button 3 is 256 << 2 = 1024.
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &wx, &wy, &mask) ||
        (mask & (Button1Mask << (button - 1))) == 0)
        return false;
    // Someone holds the pointer: our own grab must be refused. Should it be
    // granted, nobody took the press; give it back at once.
    const int grab =
        XGrabPointer(dpy, DefaultRootWindow(dpy), False, 0, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime);
    if (grab == GrabSuccess) {
        XUngrabPointer(dpy, CurrentTime);
        XSync(dpy, False);
        return false;
    }
    // Only a grab held by another client proves that the press was taken; other refusals, such as
    // a frozen pointer, count as failure.
    return grab == AlreadyGrabbed;
}

bool ReleaseButton(::Display* dpy, int button)
{
    if (!Button(dpy, button, false))
        return false;
    // Asks the server again, so true means that the button is really up and not only that the
    // release was sent.
    Window root, child;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    return XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &wx, &wy, &mask) &&
           (mask & (Button1Mask << (button - 1))) == 0;
}

// This and the wrappers below need the harness:: prefix: inside the class the plain name finds the
// member, which hides the free function.
bool XClient::Focus(Window w)
{
    return harness::Focus(dpy_, w);
}
bool XClient::MovePointer(int rootX, int rootY)
{
    return harness::MovePointer(dpy_, rootX, rootY);
}
bool XClient::Button(int button, bool press)
{
    return harness::Button(dpy_, button, press);
}
bool XClient::TapKey(unsigned long keysym, bool shift)
{
    return harness::TapKey(dpy_, keysym, shift);
}
// Changes the server's core keyboard, so the new rate holds for all clients of the display and
// outlasts this call.
bool XClient::SetKeyRepeat(Millis delay, Millis interval)
{
    const bool ok = XkbSetAutoRepeatRate(dpy_, XkbUseCoreKbd, static_cast<unsigned>(delay.count()),
                                         static_cast<unsigned>(interval.count()));
    XSync(dpy_, False);
    return ok;
}
bool XClient::SendDeleteRequest(Window w)
{
    return harness::SendDeleteRequest(dpy_, w);
}

bool XClient::TypeKeyInto(Window w, unsigned long keysym, bool shift)
{
    return harness::TapKeyInto(dpy_, w, keysym,
                               shift ? std::vector<unsigned long>{XK_Shift_L} : std::vector<unsigned long>{});
}

// A window that still exists but is no longer viewable counts as gone, so hiding it is enough.
bool XClient::WaitUntilGone(Window w, Millis timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::optional<WindowInfo> info = Info(w);
        if (!info || !info->viewable)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(Millis(20));
    }
}

// Only asks: a window manager may step in and change or refuse the size, so callers should read it
// back with Info.
void XClient::RequestResize(Window w, int width, int height)
{
    XResizeWindow(dpy_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(dpy_, False);
}

XWindow XClient::Cover(const Rect& r, Rgb colour)
{
    XColor c{};
    // X colours have 16 bits per channel; 257 maps 255 to exactly 65535 and 0 to 0.
    c.red = static_cast<unsigned short>(colour.r * 257);
    c.green = static_cast<unsigned short>(colour.g * 257);
    c.blue = static_cast<unsigned short>(colour.b * 257);
    if (!XAllocColor(dpy_, DefaultColormap(dpy_, DefaultScreen(dpy_)), &c))
        return 0;
    XSetWindowAttributes a{};
    a.background_pixel = c.pixel;
    // Keeps a window manager from framing, moving or listing the window, so it appears exactly at
    // r.
    a.override_redirect = True;
    ErrorTrap trap(dpy_);
    Window w = XCreateWindow(dpy_, DefaultRootWindow(dpy_), r.x, r.y, static_cast<unsigned>(r.width),
                             static_cast<unsigned>(r.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWOverrideRedirect, &a);
    XMapRaised(dpy_, w);
    // Creation and mapping are judged together, after the server has answered. 0 is not a valid
    // window, so it can stand for failure here as it does for a colour that could not be
    // allocated.
    if (trap.Failed())
        return 0;
    return w;
}

// The sync makes sure that the server has removed the window before the caller goes on, for
// instance to grab the screen.
void XClient::Uncover(XWindow cover)
{
    XDestroyWindow(dpy_, cover);
    XSync(dpy_, False);
}

void XClient::Sync()
{
    XSync(dpy_, False);
}

}  // namespace harness
