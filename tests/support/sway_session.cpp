// A private headless sway for the tests (see sway_session.h).
#include "tests/support/sway_session.h"

#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

namespace harness {

namespace {

const Millis kStartLimit{30000};
const Millis kToolLimit{20000};
// NOTE: wtype's virtual keyboard is new for every run, and a client binds its
// wl_keyboard only once the seat announces it: without a pause before the
// first key, that key arrives as already held in the keyboard's enter event.
// The harness's own virtual keyboard (below) keeps the seat announced; the
// pause stays for compositors that offer no virtual keyboards.
const char kWtypeFirstPause[] = "150";

// A JSON value, enough of one to read sway's tree.
struct Json {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    double number = 0;
    bool boolean = false;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    const Json& operator[](const std::string& key) const
    {
        static const Json none;
        auto it = fields.find(key);
        return it == fields.end() ? none : it->second;
    }
};

// Reads JSON text; malformed text gives a null where it goes wrong.
class JsonReader {
public:
    explicit JsonReader(const std::string& s) : s_(s) {}

    Json Value()
    {
        Skip();
        Json v;
        if (i_ >= s_.size())
            return v;
        char c = s_[i_];
        if (c == '{') {
            v.kind = Json::kObject;
            ++i_;
            for (Skip(); i_ < s_.size() && s_[i_] != '}'; Skip()) {
                std::string key = String();
                Skip();
                ++i_;  // ':'
                v.fields[key] = Value();
                Skip();
                if (i_ < s_.size() && s_[i_] == ',')
                    ++i_;
            }
            ++i_;
        } else if (c == '[') {
            v.kind = Json::kArray;
            ++i_;
            for (Skip(); i_ < s_.size() && s_[i_] != ']'; Skip()) {
                v.items.push_back(Value());
                Skip();
                if (i_ < s_.size() && s_[i_] == ',')
                    ++i_;
            }
            ++i_;
        } else if (c == '"') {
            v.kind = Json::kString;
            v.text = String();
        } else if (s_.compare(i_, 4, "true") == 0 || s_.compare(i_, 5, "false") == 0) {
            v.kind = Json::kBool;
            v.boolean = c == 't';
            i_ += v.boolean ? 4 : 5;
        } else if (s_.compare(i_, 4, "null") == 0) {
            i_ += 4;
        } else {
            v.kind = Json::kNumber;
            size_t used = 0;
            v.number = std::stod(s_.substr(i_, 32), &used);
            i_ += used;
        }
        return v;
    }

private:
    void Skip()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r'))
            ++i_;
    }

    // A string; escapes other than \uXXXX are kept as their character.
    std::string String()
    {
        std::string out;
        ++i_;  // '"'
        while (i_ < s_.size() && s_[i_] != '"') {
            if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
                ++i_;
                char e = s_[i_];
                if (e == 'n')
                    out += '\n';
                else if (e == 't')
                    out += '\t';
                else if (e == 'u') {
                    unsigned code = std::stoul(s_.substr(i_ + 1, 4), nullptr, 16);
                    i_ += 4;
                    if (code < 0x80) {
                        out += static_cast<char>(code);
                    } else if (code < 0x800) {
                        out += static_cast<char>(0xC0 | (code >> 6));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | (code >> 12));
                        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    }
                } else {
                    out += e;
                }
            } else {
                out += s_[i_];
            }
            ++i_;
        }
        ++i_;
        return out;
    }

    const std::string& s_;
    size_t i_ = 0;
};

Rect ToRect(const Json& r)
{
    return Rect{static_cast<int>(r["x"].number), static_cast<int>(r["y"].number), static_cast<int>(r["width"].number),
                static_cast<int>(r["height"].number)};
}

// Collects the toplevels below a node of the tree.
void CollectWindows(const Json& node, std::vector<SwayWindow>* out)
{
    const std::string& shell = node["shell"].text;
    if (shell == "xdg_shell" || shell == "xwayland") {
        SwayWindow w;
        w.name = node["name"].text;
        w.appId = node["app_id"].text;
        w.shell = shell;
        w.rect = ToRect(node["rect"]);
        Rect inner = ToRect(node["window_rect"]);
        w.content = Rect{w.rect.x + inner.x, w.rect.y + inner.y, inner.width, inner.height};
        w.pid = static_cast<long>(node["pid"].number);
        w.focused = node["focused"].boolean;
        w.visible = node["visible"].boolean;
        out->push_back(w);
    }
    for (const char* list : {"nodes", "floating_nodes"})
        for (const Json& child : node[list].items)
            CollectWindows(child, out);
}

// The first entry of the folder whose name starts with prefix and that is a
// socket; empty if none.
std::string FindSocket(const std::string& dir, const std::string& prefix)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.is_socket(ec))
            return entry.path().string();
    }
    return "";
}

// NOTE: sway gives a seat the pointer capability only while it has a pointer
// device, and a headless sway has none: without one, clients never get a
// wl_pointer. And `swaymsg seat - cursor set` sends no motion while a button
// is held, so a drag cannot be made with it. The harness therefore holds a
// virtual pointer (the wlr virtual-pointer extension sway offers) for the
// session's life and makes all pointer input with it. The interfaces are
// described here for the requests made.
const wl_interface* kPointerArgTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_message kPointerRequests[] = {{"motion", "uff", kPointerArgTypes},
                                       {"motion_absolute", "uuuuu", kPointerArgTypes},
                                       {"button", "uuu", kPointerArgTypes},
                                       {"axis", "uuf", kPointerArgTypes},
                                       {"frame", "", kPointerArgTypes}};
enum PointerRequest : uint32_t { kMotionAbsolute = 1, kButton = 2, kFrame = 4 };
const wl_interface kVirtualPointerInterface = {"zwlr_virtual_pointer_v1", 1, 5, kPointerRequests, 0, nullptr};
const wl_interface* kCreateTypes[] = {&wl_seat_interface, &kVirtualPointerInterface};
const wl_interface* kNoTypes[] = {nullptr};
const wl_message kManagerRequests[] = {{"create_virtual_pointer", "?on", kCreateTypes}, {"destroy", "", kNoTypes}};
const wl_interface kVirtualPointerManagerInterface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, kManagerRequests, 0, nullptr};

// NOTE: the seat has the keyboard capability only while it has a keyboard
// device. wtype's virtual keyboard is new for every run: without another
// keyboard, each run adds the capability, clients bind a wl_keyboard only
// when they hear of it, and a key sent before that arrives as already held
// in the keyboard's enter event, which on a busy machine outlasts wtype's
// pause before its first key. So the harness holds a virtual keyboard of its
// own for the session's life, which never types: clients bind their
// wl_keyboard once, as they start, and wtype's keys reach it.
const wl_message kKeyboardRequests[] = {{"keymap", "uhu", kPointerArgTypes},
                                        {"key", "uuu", kPointerArgTypes},
                                        {"modifiers", "uuuuu", kPointerArgTypes},
                                        {"destroy", "", kPointerArgTypes}};
enum KeyboardRequest : uint32_t { kKeymap = 0 };
const wl_interface kVirtualKeyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4, kKeyboardRequests, 0, nullptr};
const wl_interface* kCreateKeyboardTypes[] = {&wl_seat_interface, &kVirtualKeyboardInterface};
const wl_message kKeyboardManagerRequests[] = {{"create_virtual_keyboard", "on", kCreateKeyboardTypes}};
const wl_interface kVirtualKeyboardManagerInterface = {"zwp_virtual_keyboard_manager_v1", 1, 1,
                                                       kKeyboardManagerRequests,          0, nullptr};

// What the registry offers that the virtual pointer and keyboard need, and
// whether it offers what a client needs to draw at a fractional scale.
struct PointerGlobals {
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
    wl_proxy* keyboardManager = nullptr;
    bool fractionalScale = false, viewporter = false;
};

// Binds the seat and the virtual-pointer manager; notes the scaling globals.
void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    PointerGlobals* g = static_cast<PointerGlobals*>(data);
    if (std::string(interface) == "wp_fractional_scale_manager_v1")
        g->fractionalScale = true;
    if (std::string(interface) == "wp_viewporter")
        g->viewporter = true;
    if (std::string(interface) == wl_seat_interface.name && !g->seat)
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    if (std::string(interface) == kVirtualPointerManagerInterface.name)
        g->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kVirtualPointerManagerInterface, 1));
    if (std::string(interface) == kVirtualKeyboardManagerInterface.name)
        g->keyboardManager =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kVirtualKeyboardManagerInterface, 1));
}

// A file holding the text of the default XKB keymap (with its final NUL), as
// a virtual keyboard must be given one; -1 if it cannot be made.
int DefaultKeymapFile(uint32_t* size)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return -1;
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    int fd = -1;
    if (text) {
        const size_t length = std::strlen(text) + 1;
        fd = memfd_create("quellspan-keymap", MFD_CLOEXEC);
        if (fd >= 0 && write(fd, text, length) != static_cast<ssize_t>(length)) {
            close(fd);
            fd = -1;
        }
        *size = static_cast<uint32_t>(length);
        std::free(text);
    }
    if (keymap)
        xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return fd;
}

// Globals going away do not matter for the session's short life.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

}  // namespace

// Connects to the compositor and makes a virtual pointer, and a virtual
// keyboard where the compositor offers them; false if it cannot.
bool SwaySession::HoldVirtualPointer()
{
    const std::string socket = runtimeDir_ + "/" + waylandDisplay_;
    pointerConnection_ = wl_display_connect(socket.c_str());
    if (!pointerConnection_)
        return false;
    PointerGlobals g;
    wl_registry* registry = wl_display_get_registry(pointerConnection_);
    wl_registry_add_listener(registry, &kRegistryListener, &g);
    wl_display_roundtrip(pointerConnection_);
    fractionalScale_ = g.fractionalScale && g.viewporter;
    if (!g.seat || !g.manager)
        return false;
    virtualPointer_ = wl_proxy_marshal_constructor(g.manager, 0, &kVirtualPointerInterface, g.seat, nullptr);
    if (g.keyboardManager) {
        uint32_t size = 0;
        const int keymap = DefaultKeymapFile(&size);
        if (keymap < 0)
            return false;
        virtualKeyboard_ =
            wl_proxy_marshal_constructor(g.keyboardManager, 0, &kVirtualKeyboardInterface, g.seat, nullptr);
        wl_proxy_marshal(virtualKeyboard_, kKeymap, 1u /* WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 */, keymap, size);
        close(keymap);
    }
    return virtualPointer_ && wl_display_roundtrip(pointerConnection_) >= 0;
}

SwaySession::SwaySession(double scale, const std::string& workDir, bool xwayland) : scale_(scale), workDir_(workDir)
{
    // A folder of its own in the temporary folder, not below workDir: the
    // user sway runs as must reach it, and no one else.
    runtime_ = std::make_unique<TempDir>("quellspan-sway-");
    runtimeDir_ = runtime_->Path();
    const std::string config = runtimeDir_ + "/sway.cfg";
    {
        std::ofstream out(config);
        out << "output HEADLESS-1 resolution 1920x1080 scale " << scale << "\n"
            << (xwayland ? "xwayland force\n" : "xwayland disable\n") << "for_window [title=\".*\"] floating enable\n";
    }
    std::vector<std::string> argv = {"sway", "-c", config};
    if (geteuid() == 0) {
        // sway refuses to run as root: its runtime folder and config go to nobody.
        const passwd* nobody = getpwnam("nobody");
        if (!nobody)
            throw std::runtime_error("sway cannot run as root and there is no user 'nobody'");
        if (chown(runtimeDir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
            chown(config.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            throw std::runtime_error("cannot hand the runtime folder to 'nobody'");
        argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                   "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--"});
    }
    std::vector<EnvSetting> env = {{"XDG_RUNTIME_DIR", runtimeDir_},  {"WLR_BACKENDS", "headless"},
                                   {"WLR_LIBINPUT_NO_DEVICES", "1"},  {"WLR_RENDERER", "pixman"},
                                   {"WAYLAND_DISPLAY", std::nullopt}, {"DISPLAY", std::nullopt},
                                   {"SWAYSOCK", std::nullopt},        {"HOME", runtimeDir_}};
    sway_ = std::make_unique<ChildProcess>(argv, env, workDir + "/sway.log");

    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!sway_->Running())
            throw std::runtime_error("sway ended at start: " + Tail(workDir + "/sway.log"));
        std::string display = FindSocket(runtimeDir_, "wayland-");
        ipcSocket_ = FindSocket(runtimeDir_, "sway-ipc.");
        if (!display.empty() && !ipcSocket_.empty() && Message({"-t", "get_outputs"})) {
            waylandDisplay_ = std::filesystem::path(display).filename().string();
            if (!HoldVirtualPointer())
                throw std::runtime_error("sway offers no virtual pointer for the tests' input");
            return;
        }
        std::this_thread::sleep_for(Millis(50));
    }
    throw std::runtime_error("sway did not come up: " + Tail(workDir + "/sway.log"));
}

SwaySession::~SwaySession()
{
    if (pointerConnection_)
        wl_display_disconnect(pointerConnection_);
    if (sway_)
        sway_->Stop(Millis(2000));
}

void SwaySession::Kill()
{
    if (sway_)
        sway_->Kill();
}

std::vector<EnvSetting> SwaySession::ClientEnv() const
{
    return {{"XDG_RUNTIME_DIR", runtimeDir_},
            {"WAYLAND_DISPLAY", waylandDisplay_},
            {"SWAYSOCK", ipcSocket_},
            {"DISPLAY", std::nullopt}};
}

std::string SwaySession::XwaylandDisplay()
{
    // Asked of a client that sway starts, which has its DISPLAY; that client
    // runs as sway's user, who lets this process's user in.
    const std::string file = runtimeDir_ + "/xwayland-display";
    const passwd* me = getpwuid(geteuid());
    const std::string user = me ? me->pw_name : "root";
    if (!Message({"exec", "xhost +SI:localuser:" + user + " >/dev/null && echo $DISPLAY > " + file}))
        throw std::runtime_error("sway did not run the question for its Xwayland");
    std::string display = WaitForLine(file, kStartLimit);
    if (display.size() < 2)
        throw std::runtime_error("sway has no Xwayland: " + Tail(workDir_ + "/sway.log"));
    display.pop_back();  // the line feed
    return display;
}

std::optional<std::string> SwaySession::Message(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {"swaymsg", "-s", ipcSocket_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunResult r = Run(argv, ClientEnv(), kToolLimit, workDir_);
    if (!r.Succeeded())
        return std::nullopt;
    return r.out;
}

std::vector<SwayWindow> SwaySession::Windows()
{
    std::vector<SwayWindow> out;
    std::optional<std::string> tree = Message({"-r", "-t", "get_tree"});
    if (tree)
        CollectWindows(JsonReader(*tree).Value(), &out);
    return out;
}

std::optional<SwayWindow> SwaySession::WaitForWindow(const std::string& title, Millis timeout)
{
    // NOTE: sway places a new floating window after its first frame: the
    // window counts as shown once its place holds for a few polls.
    const int kSteadyPolls = 4;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<SwayWindow> last;
    int steady = 0;
    do {
        std::optional<SwayWindow> found;
        for (const SwayWindow& w : Windows())
            if (w.name == title && w.content.width > 0)
                found = w;
        if (found && last && found->content.x == last->content.x && found->content.y == last->content.y &&
            found->content.width == last->content.width && found->content.height == last->content.height) {
            if (++steady >= kSteadyPolls)
                return found;
        } else {
            steady = 0;
        }
        last = found;
        std::this_thread::sleep_for(Millis(50));
    } while (std::chrono::steady_clock::now() < deadline || (last && steady > 0));
    return std::nullopt;
}

Picture SwaySession::Grab(const Rect& logical, bool withCursor)
{
    Picture p;
    const std::string geometry = std::to_string(logical.x) + "," + std::to_string(logical.y) + " " +
                                 std::to_string(logical.width) + "x" + std::to_string(logical.height);
    std::vector<std::string> argv = {"grim", "-t", "ppm", "-g", geometry, "-"};
    if (withCursor)
        argv.insert(argv.begin() + 1, "-c");
    RunResult r = Run(argv, ClientEnv(), kToolLimit, workDir_);
    if (!r.Succeeded())
        return p;
    // A binary PPM: "P6", width, height, 255, one blank, then RGB bytes.
    size_t at = 0;
    std::string fields[4];
    for (std::string& f : fields) {
        while (at < r.out.size() && isspace(static_cast<unsigned char>(r.out[at])))
            ++at;
        while (at < r.out.size() && !isspace(static_cast<unsigned char>(r.out[at])))
            f += r.out[at++];
    }
    ++at;
    if (fields[0] != "P6" || fields[3] != "255")
        return p;
    p.width = std::stoi(fields[1]);
    p.height = std::stoi(fields[2]);
    if (r.out.size() < at + static_cast<size_t>(p.width) * p.height * 3)
        return Picture{};
    p.pixels.resize(static_cast<size_t>(p.width) * p.height);
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        const unsigned char* px = reinterpret_cast<const unsigned char*>(r.out.data()) + at + i * 3;
        p.pixels[i] = Rgb{px[0], px[1], px[2]};
    }
    return p;
}

// A time stamp for pointer events, in milliseconds.
static uint32_t NowMs()
{
    return static_cast<uint32_t>(
        std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

bool SwaySession::MovePointer(int x, int y)
{
    if (virtualPointer_ == nullptr)
        return false;
    // The extent is the output's logical size, so that x and y are logical pixels.
    const uint32_t width = static_cast<uint32_t>(std::lround(1920 / scale_));
    const uint32_t height = static_cast<uint32_t>(std::lround(1080 / scale_));
    wl_proxy_marshal(virtualPointer_, kMotionAbsolute, NowMs(), static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                     width, height);
    wl_proxy_marshal(virtualPointer_, kFrame);
    return wl_display_roundtrip(pointerConnection_) >= 0;
}

bool SwaySession::Button(bool press)
{
    if (virtualPointer_ == nullptr)
        return false;
    const uint32_t kLeftButton = 0x110;  // BTN_LEFT
    wl_proxy_marshal(virtualPointer_, kButton, NowMs(), kLeftButton, press ? 1u : 0u);
    wl_proxy_marshal(virtualPointer_, kFrame);
    return wl_display_roundtrip(pointerConnection_) >= 0;
}

bool SwaySession::Type(const std::string& text, const std::vector<std::string>& modifiers)
{
    std::vector<std::string> argv = {"wtype", "-s", kWtypeFirstPause};
    for (const std::string& m : modifiers)
        argv.insert(argv.end(), {"-M", m});
    argv.push_back(text);
    for (const std::string& m : modifiers)
        argv.insert(argv.end(), {"-m", m});
    return Run(argv, ClientEnv(), kToolLimit, workDir_).Succeeded();
}

std::unique_ptr<ChildProcess> SwaySession::HoldKey(const std::string& name, Millis hold)
{
    return std::make_unique<ChildProcess>(std::vector<std::string>{"wtype", "-s", kWtypeFirstPause, "-P", name, "-s",
                                                                   std::to_string(hold.count()), "-p", name},
                                          ClientEnv(), workDir_ + "/wtype-hold.log");
}

bool SwaySession::Key(const std::string& name)
{
    return Run({"wtype", "-s", kWtypeFirstPause, "-k", name}, ClientEnv(), kToolLimit, workDir_).Succeeded();
}

}  // namespace harness
