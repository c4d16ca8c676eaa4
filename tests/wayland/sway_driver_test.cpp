// The Wayland driver under the core on a real headless sway, through a small
// Win32 program (wayland_probe): the window's logical size and its picture
// in device pixels at scale 1, 2 and 1.5, the title and app_id, keys typed through
// the compositor's virtual keyboard, and a drag that leaves the window while
// the button is held; across a change of scale, each buffer committed with
// its own scale, the picture still filling the window and the arrow loaded
// again; an idle window's commit after a later configure. And on a headless
// weston, which draws no frames: the frame libdecor draws around the same
// sharp picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/sway_session.h"
#include "tests/support/wait.h"
#include "tests/support/weston_session.h"

namespace {

using namespace harness;

const Millis kStartLimit{20000};
// The probe's title as the compositor has it: the probe names its window in
// Latin-1 ("Wayland probe \xB7"), and toplevel titles are UTF-8.
const char* const kProbeTitle = "Wayland probe \xC2\xB7";
// How long the probe may take to answer an event on a busy machine.
const Millis kEventLimit{15000};

// An output scale, and the one it changes to while the window is open.
struct ScaleCase {
    double scale;
    double next;
    const char* name;
};

// The probe's output, read line by line.
class ProbeTest : public ::testing::Test {
protected:
    // Starts the probe as a client of the compositor the environment names,
    // with the probe's options.
    void StartProbe(std::vector<EnvSetting> env, const std::vector<std::string>& options = {})
    {
        log_ = dir_.Path() + "/probe.log";
        // libwayland's log of every request and event, for the tests that
        // look at the protocol; the probe's own lines stay whole.
        env.push_back({"WAYLAND_DEBUG", "client"});
        std::vector<std::string> argv{QS_PROBE};
        argv.insert(argv.end(), options.begin(), options.end());
        probe_ = std::make_unique<ChildProcess>(argv, env, log_);
    }

    // The next line the probe prints that starts with prefix; empty when
    // none came in time. Lines before it are passed over.
    std::string NextLine(const std::string& prefix)
    {
        const auto deadline = std::chrono::steady_clock::now() + kEventLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            std::string line = WaitForLine(log_, kEventLimit, seen_);
            if (line.empty())
                break;
            seen_ += line.size();
            if (line.rfind(prefix, 0) == 0)
                return line.substr(0, line.size() - 1);
        }
        ADD_FAILURE() << "no line starting with \"" << prefix << "\" came from the probe within " << kEventLimit.count()
                      << " ms; its last lines:\n"
                      << LastProbeLines();
        return "";
    }

    // Reads the probe's lines that start with the wanted line's first word
    // until the wanted one comes; the last one read otherwise, after a
    // failure that names it. Lines before it (a paint at the old scale that
    // came before the change) are passed over.
    std::string LineUntil(const std::string& wanted)
    {
        const std::string prefix = wanted.substr(0, wanted.find(' '));
        const auto deadline = std::chrono::steady_clock::now() + kEventLimit;
        std::string last = "(none)";
        while (std::chrono::steady_clock::now() < deadline) {
            std::string line = WaitForLine(log_, kEventLimit, seen_);
            if (line.empty())
                break;
            seen_ += line.size();
            if (line.rfind(prefix, 0) != 0)
                continue;
            last = line.substr(0, line.size() - 1);
            if (last == wanted)
                return last;
        }
        ADD_FAILURE() << "no line \"" << wanted << "\" came from the probe within " << kEventLimit.count()
                      << " ms; the last \"" << prefix << "\" line was \"" << last << "\"; its last lines:\n"
                      << LastProbeLines();
        return last;
    }

    // The probe's own last lines, without libwayland's protocol log.
    std::string LastProbeLines()
    {
        std::istringstream in(ReadAll(log_));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '[' && line[0] != ' ')
                lines.push_back(line);
        std::string last;
        for (size_t i = lines.size() > 10 ? lines.size() - 10 : 0; i < lines.size(); ++i)
            last += lines[i] + "\n";
        return last.empty() ? "(none)\n" : last;
    }

    TempDir dir_{"quellspan-wayland-"};
    std::unique_ptr<ChildProcess> probe_;
    std::string log_;
    size_t seen_ = 0;
};

class SwayDriver : public ProbeTest, public ::testing::WithParamInterface<ScaleCase> {
protected:
    void SetUp() override
    {
        sway_ = std::make_unique<SwaySession>(GetParam().scale, dir_.Path());
        StartProbe(sway_->ClientEnv());
    }

    void TearDown() override
    {
        probe_.reset();
        sway_.reset();
    }

    std::unique_ptr<SwaySession> sway_;
};

// The number of neighbouring pixel pairs on the middle row of the right half
// where the probe's white columns and the background alternate.
int Alternations(const Picture& p)
{
    const Rgb white{255, 255, 255}, dark{26, 13, 13};
    int alternations = 0;
    const int y = p.height / 2;
    for (int x = p.width / 2; x + 1 < p.width; ++x)
        if ((p.At(x, y) == white && p.At(x + 1, y) == dark) || (p.At(x, y) == dark && p.At(x + 1, y) == white))
            ++alternations;
    return alternations;
}

// Prints a row of the table in the tests' names.
void PrintTo(const ScaleCase& c, std::ostream* out)
{
    *out << "scale " << c.scale << " then " << c.next;
}

// What the probe prints for a window of the side at the scale: the device
// side is the logical side times the scale, rounded.
std::string WindowLine(int side, double scale)
{
    const long device = std::lround(side * scale);
    std::ostringstream line;
    line << "window " << side << " " << side << " device " << device << " " << device << " scale " << scale;
    return line.str();
}

// What the protocol log says the probe's window surface (the one its xdg
// surface was made for) committed: each buffer with the buffer scale in
// force for it, and what came after the last configure.
struct SurfaceCommit {
    int width = 0, height = 0;  // of the buffer attached with the commit; 0 without one
    int scale = 1;
};
struct WindowProtocol {
    std::vector<SurfaceCommit> commits;
    int configures = 0;              // xdg_surface.configure events
    bool committedAfterAck = false;  // a commit followed the last ack_configure
};

WindowProtocol ReadWindowProtocol(const std::string& log)
{
    // libwayland names objects "wl_surface@5" (1.21) or "wl_surface#5" (1.23).
    static const std::regex kXdgSurface(R"(get_xdg_surface\(new id (xdg_surface[@#]\d+), (wl_surface[@#]\d+)\))");
    static const std::regex kShmBuffer(R"(create_buffer\(new id (wl_buffer[@#]\d+), -?\d+, (\d+), (\d+),)");
    static const std::regex kDmabufBuffer(R"(create_immed\(new id (wl_buffer[@#]\d+), (\d+), (\d+),)");
    static const std::regex kScale(R"(\.set_buffer_scale\((\d+)\))");
    static const std::regex kAttach(R"(\.attach\((wl_buffer[@#]\d+|nil))");
    WindowProtocol seen;
    std::string surface, xdgSurface;
    std::map<std::string, std::pair<int, int>> buffers;
    int scale = 1, pendingScale = 0;
    std::string attached;
    bool acked = false;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        const bool request = line.find(" -> ") != std::string::npos;
        if (surface.empty() && std::regex_search(line, m, kXdgSurface)) {
            xdgSurface = m[1];
            surface = m[2];
        } else if (std::regex_search(line, m, kShmBuffer) || std::regex_search(line, m, kDmabufBuffer)) {
            buffers[m[1]] = {std::stoi(m[2]), std::stoi(m[3])};
        } else if (surface.empty()) {
            continue;
        } else if (!request && line.find(xdgSurface + ".configure(") != std::string::npos) {
            ++seen.configures;
        } else if (request && line.find(xdgSurface + ".ack_configure(") != std::string::npos) {
            acked = true;
            seen.committedAfterAck = false;
        } else if (request && line.find(surface + ".") != std::string::npos) {
            if (std::regex_search(line, m, kScale))
                pendingScale = std::stoi(m[1]);
            else if (std::regex_search(line, m, kAttach))
                attached = m[1];
            else if (line.find(surface + ".commit()") != std::string::npos) {
                if (pendingScale)
                    scale = pendingScale;
                SurfaceCommit c;
                c.scale = scale;
                if (!attached.empty() && attached != "nil") {
                    c.width = buffers[attached].first;
                    c.height = buffers[attached].second;
                }
                seen.commits.push_back(c);
                pendingScale = 0;
                attached.clear();
                seen.committedAfterAck = acked;
            }
        }
    }
    return seen;
}

TEST_P(SwayDriver, WindowAtLogicalSizeDrawnInDevicePixels)
{
    const double scale = GetParam().scale;
    // At a fractional output scale a client draws at device pixels only
    // through the compositor's fractional-scale and viewport extensions.
    // Without them (sway 1.7) the output's integer scale is the next one up:
    // the driver draws at that and the compositor shrinks the picture, so
    // its device columns cannot show one for one.
    const bool fractional = scale != std::floor(scale);
    const bool exact = !fractional || sway_->OffersFractionalScale();
    const double drawnAt = exact ? scale : std::ceil(scale);
    const int logicalWidth = static_cast<int>(std::lround(1920 / scale));
    const int logicalHeight = static_cast<int>(std::lround(1080 / scale));
    const int side = logicalHeight * 9 / 10;  // 486 at scale 2, 972 at scale 1, 648 at scale 1.5
    EXPECT_EQ(NextLine("screen"), "screen " + std::to_string(logicalWidth) + " " + std::to_string(logicalHeight));
    ASSERT_EQ(NextLine("window"), WindowLine(side, drawnAt)) << Tail(log_);

    std::optional<SwayWindow> w = sway_->WaitForWindow(kProbeTitle, kStartLimit);
    ASSERT_TRUE(w) << Tail(dir_.Path() + "/sway.log");
    EXPECT_EQ(w->shell, "xdg_shell");
    EXPECT_EQ(w->appId, "quellspan");
    EXPECT_EQ(w->content.width, side);
    EXPECT_EQ(w->content.height, side);

    // The probe draws one-device-pixel columns on its right half: the picture
    // shows them only if the buffer has a pixel for every device pixel.
    const long device = std::lround(side * scale);
    Polled<Picture> seen = PollUntil(
        kConditionLimit, [&] { return sway_->Grab(w->content); },
        [&](const Picture& p) {
            return p.width == device && p.height == device && p.At(10, 10) == Rgb{26, 13, 13} &&
                   (!exact || Alternations(p) == p.width / 2 - 1);
        });
    Picture p = seen.last;
    ASSERT_EQ(p.width, device) << "the last picture, taken when the wait ended";
    ASSERT_EQ(p.height, device);
    EXPECT_EQ(p.At(10, 10), (Rgb{26, 13, 13}));
    if (exact) {
        EXPECT_EQ(Alternations(p), p.width / 2 - 1) << "every device column of the right half alternates";
    }

    // The output's scale changes while the window is open: the window keeps
    // its logical size and is drawn at the new device size.
    const double next = GetParam().next;
    std::ostringstream nextText;
    nextText << next;
    ASSERT_TRUE(sway_->Message({"output", "HEADLESS-1", "scale", nextText.str()}));
    // The window may be painted again at the old scale before the change
    // reaches it (a configure that the change brings first).
    EXPECT_EQ(LineUntil(WindowLine(side, next)), WindowLine(side, next));
    w = sway_->WaitForWindow(kProbeTitle, kStartLimit);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->content.width, side);
    if (side > 1080 / next)
        return;  // larger than the output now: its picture is partly off it
    // The compositor shows the new buffer a frame or so after the window's
    // new size is in its tree: look until the picture has the new device
    // size and its columns.
    const long nextDevice = std::lround(side * next);
    seen = PollUntil(
        kConditionLimit, [&] { return sway_->Grab(w->content); },
        [&](const Picture& q) { return q.width == nextDevice && Alternations(q) == q.width / 2 - 1; });
    p = seen.last;
    ASSERT_EQ(p.width, nextDevice) << "the last picture, taken when the wait ended";
    EXPECT_EQ(Alternations(p), p.width / 2 - 1) << "not drawn at the new scale's device pixels";
}

TEST_P(SwayDriver, KeysThroughTheCompositor)
{
    ASSERT_FALSE(NextLine("window").empty()) << Tail(log_);
    ASSERT_TRUE(sway_->WaitForWindow(kProbeTitle, kStartLimit));
    sway_->Type("f");
    EXPECT_EQ(NextLine("key"), "key down 70 alt=0");
    EXPECT_EQ(NextLine("char"), "char 102 alt=0");
    EXPECT_EQ(NextLine("key"), "key up 70 alt=0");
    sway_->Type("F");
    EXPECT_EQ(NextLine("char"), "char 70 alt=0");
    // Alt makes system keys, whose characters do not reach WM_CHAR.
    sway_->Type("f", {"alt"});
    EXPECT_EQ(NextLine("key sysdown"), "key sysdown 70 alt=1");
    EXPECT_EQ(NextLine("syschar"), "syschar 102 alt=1");
    sway_->Key("Escape");
    EXPECT_EQ(NextLine("char"), "char 27 alt=0");
    EXPECT_EQ(NextLine("bye"), "bye");
    std::optional<ExitStatus> status = probe_->Wait(kEventLimit);
    ASSERT_TRUE(status);
    EXPECT_EQ(Describe(*status), Describe(ExitStatus{true, 0, 0}));
}

TEST_P(SwayDriver, DragKeepsReportingOutsideTheWindow)
{
    ASSERT_FALSE(NextLine("window").empty()) << Tail(log_);
    std::optional<SwayWindow> w = sway_->WaitForWindow(kProbeTitle, kStartLimit);
    ASSERT_TRUE(w);
    const Rect& c = w->content;
    sway_->MovePointer(c.x + 40, c.y + 30);
    EXPECT_EQ(NextLine("mouse move"), "mouse move x=40 y=30 buttons=0");
    sway_->Button(true);
    EXPECT_EQ(NextLine("mouse down"), "mouse down x=40 y=30 buttons=1");
    sway_->MovePointer(c.x + 60, c.y + 50);
    EXPECT_EQ(NextLine("mouse move"), "mouse move x=60 y=50 buttons=1");
    // Left of and above the window: the held button keeps the events coming.
    sway_->MovePointer(c.x - 20, c.y - 10);
    EXPECT_EQ(NextLine("mouse move"), "mouse move x=-20 y=-10 buttons=1");
    sway_->Button(false);
    EXPECT_EQ(NextLine("mouse up"), "mouse up x=-20 y=-10 buttons=0");
}

// Over the window the driver shows its arrow: sway keeps drawing its own
// where a client sets none, so the picture cannot tell; the protocol log can.
// After the pointer enters, the probe sets a cursor surface and gives it a
// buffer at the output's scale.
TEST_P(SwayDriver, SetsAnArrowWhenThePointerEnters)
{
    ASSERT_FALSE(NextLine("window").empty()) << Tail(log_);
    std::optional<SwayWindow> w = sway_->WaitForWindow(kProbeTitle, kStartLimit);
    ASSERT_TRUE(w);
    sway_->MovePointer(w->content.x + 60, w->content.y + 60);
    ASSERT_EQ(NextLine("mouse move"), "mouse move x=60 y=60 buttons=0");
    // libwayland names objects "wl_pointer@5" (1.21) or "wl_pointer#5" (1.23).
    const std::string log = ReadAll(log_);
    std::smatch enter, set;
    ASSERT_TRUE(std::regex_search(log, enter, std::regex(R"(wl_pointer[@#]\d+\.enter\()"))) << "no protocol log";
    const std::string after = enter.suffix();
    ASSERT_TRUE(std::regex_search(after, set, std::regex(R"(set_cursor\(\d+, (wl_surface[@#]\d+),)")))
        << "no cursor set on a surface after the pointer entered";
    const std::string surface = set[1];
    const std::string before = log.substr(0, log.size() - after.size() + static_cast<size_t>(set.position(0)));
    EXPECT_NE(before.rfind(surface + ".attach(wl_buffer"), std::string::npos) << surface << " got no buffer";
    // An integer scale: at 1.5 the arrow is drawn at 2 and shrunk.
    const int arrowScale = static_cast<int>(std::ceil(GetParam().scale));
    const std::string scale = surface + ".set_buffer_scale(" + std::to_string(arrowScale) + ")";
    EXPECT_NE(before.rfind(scale), std::string::npos) << "the arrow is not drawn at the output's scale";
}

// An idle window answers a later configure (here: sway tiles it) with a
// commit at once, so that the compositor need not wait for it.
TEST_P(SwayDriver, IdleWindowCommitsAfterALaterConfigure)
{
    ASSERT_FALSE(NextLine("window").empty()) << Tail(log_);
    ASSERT_TRUE(sway_->WaitForWindow(kProbeTitle, kStartLimit));
    const int before = ReadWindowProtocol(ReadAll(log_)).configures;
    ASSERT_TRUE(sway_->Message({"[title=\"Wayland probe\"]", "floating", "disable"}));
    Polled<WindowProtocol> seen = PollUntil(
        kConditionLimit, [&] { return ReadWindowProtocol(ReadAll(log_)); },
        [&](const WindowProtocol& p) { return p.configures > before && p.committedAfterAck; });
    EXPECT_GT(seen.last.configures, before) << "sway sent no configure for the tiled window";
    EXPECT_TRUE(seen.last.committedAfterAck)
        << "no commit followed the last acknowledged configure within " << kConditionLimit.count() << " ms ("
        << seen.last.configures << " configures, " << seen.last.commits.size() << " commits)";
}

// The output's scale changes under the pointer: the arrow is loaded again
// at the new scale, and its surface gets the new buffer scale.
TEST_P(SwayDriver, ArrowFollowsAScaleChangeUnderThePointer)
{
    ASSERT_FALSE(NextLine("window").empty()) << Tail(log_);
    std::optional<SwayWindow> w = sway_->WaitForWindow(kProbeTitle, kStartLimit);
    ASSERT_TRUE(w);
    sway_->MovePointer(w->content.x + 60, w->content.y + 60);
    ASSERT_EQ(NextLine("mouse move"), "mouse move x=60 y=60 buttons=0");
    const size_t enteredAt = ReadAll(log_).size();
    const double next = GetParam().next;
    std::ostringstream nextText;
    nextText << next;
    ASSERT_TRUE(sway_->Message({"output", "HEADLESS-1", "scale", nextText.str()}));
    const int arrowScale = static_cast<int>(std::ceil(next));
    const std::regex setCursor(R"(set_cursor\(\d+, (wl_surface[@#]\d+),)");
    // The arrow's new scale: a surface given to the pointer after the
    // change, with a buffer and the new buffer scale sent after the change.
    Polled<std::string> seen = PollUntil(
        kConditionLimit, [&] { return ReadAll(log_).substr(enteredAt); },
        [&](const std::string& after) {
            std::smatch m;
            for (auto it = after.cbegin(); std::regex_search(it, after.cend(), m, setCursor); it = m.suffix().first) {
                const std::string before(after.cbegin(), m[0].first);
                const std::string surface = m[1];
                if (before.find(surface + ".set_buffer_scale(" + std::to_string(arrowScale) + ")") !=
                        std::string::npos &&
                    before.find(surface + ".attach(wl_buffer") != std::string::npos)
                    return true;
            }
            return false;
        });
    EXPECT_TRUE(seen.held) << "no arrow at buffer scale " << arrowScale << " came within " << kConditionLimit.count()
                           << " ms of the change; the probe's last lines:\n"
                           << LastProbeLines();
}

// 2 becomes 1 and 1 becomes 2 while the window is open; 1.5 becomes 1.
INSTANTIATE_TEST_SUITE_P(Scales, SwayDriver,
                         ::testing::Values(ScaleCase{1, 2, "Scale1"}, ScaleCase{2, 1, "Scale2"},
                                           ScaleCase{1.5, 1, "Scale1_5"}),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

// The probe as the viewer runs: frame after frame, never setting a viewport
// of its own, in a window of an odd logical side.
class SwayBusyProbe : public SwayDriver {
protected:
    static constexpr int kSide = 485;

    void SetUp() override
    {
        sway_ = std::make_unique<SwaySession>(GetParam().scale, dir_.Path());
        StartProbe(sway_->ClientEnv(), {"--spin", "--no-viewport", "--side", std::to_string(Side())});
    }

    // The window's logical side: odd, and inside the output at the first
    // scale.
    virtual int Side() const { return kSide; }

    // The output's scale becomes the given one; the probe draws at it.
    void ChangeScale(double scale)
    {
        std::ostringstream text;
        text << scale;
        ASSERT_TRUE(sway_->Message({"output", "HEADLESS-1", "scale", text.str()}));
        EXPECT_EQ(LineUntil(WindowLine(Side(), scale)), WindowLine(Side(), scale));
    }

    // Changes the scale back and forth while the probe spins: every buffer
    // committed goes with a scale that divides its size.
    void ExpectEachBufferWithItsScale();
};

// Every buffer the window commits is of the window's size at one of the two
// scales, and the buffer scale it goes with divides its size, as the
// compositor requires. The probe is mostly
// waiting for the compositor's frame callback when the change comes, with
// a frame of the old size drawn: that frame must not take the new scale.
TEST_P(SwayBusyProbe, EachBufferGoesWithItsScale)
{
    ExpectEachBufferWithItsScale();
}

void SwayBusyProbe::ExpectEachBufferWithItsScale()
{
    const int kSide = Side();
    const double first = GetParam().scale, next = GetParam().next;
    ASSERT_EQ(LineUntil(WindowLine(kSide, first)), WindowLine(kSide, first)) << Tail(log_);
    ASSERT_TRUE(sway_->WaitForWindow(kProbeTitle, kStartLimit));
    for (double scale : {next, first, next})
        ChangeScale(scale);
    // A few frames at the last scale.
    const int lastWidth = kSide * static_cast<int>(next);
    Polled<WindowProtocol> seen = PollUntil(
        kConditionLimit, [&] { return ReadWindowProtocol(ReadAll(log_)); },
        [&](const WindowProtocol& p) {
            int frames = 0;
            for (const SurfaceCommit& c : p.commits)
                frames = c.width == lastWidth ? frames + 1 : 0;
            return frames >= 3;
        });
    ASSERT_TRUE(seen.held) << "no frames of " << lastWidth << " device pixels came; the probe's last lines:\n"
                           << LastProbeLines();
    EXPECT_TRUE(probe_->Running()) << "the compositor ended the probe: " << Tail(dir_.Path() + "/sway.log");
    // With fractional scaling the buffer scale stays 1 and a viewport maps
    // each buffer onto the window: any of the two sizes goes with it.
    const bool viewport = sway_->OffersFractionalScale();
    int buffers = 0;
    for (const SurfaceCommit& c : seen.last.commits) {
        if (c.width == 0)
            continue;
        ++buffers;
        const std::string what = "a buffer " + std::to_string(c.width) + " x " + std::to_string(c.height) +
                                 " committed at buffer scale " + std::to_string(c.scale);
        if (viewport) {
            EXPECT_EQ(c.scale, 1) << what;
            EXPECT_TRUE(c.width == kSide * static_cast<int>(first) || c.width == kSide * static_cast<int>(next))
                << what;
        } else {
            // The compositor's rule: the buffer scale divides the buffer's
            // size (the odd side goes at scale 1 only). Around a change, a
            // frame whose size the driver cannot be sure of goes out at
            // scale 1, which divides both sizes: the larger one too may go
            // out at scale 1 then.
            EXPECT_TRUE(c.width == kSide * static_cast<int>(first) || c.width == kSide * static_cast<int>(next))
                << what;
            EXPECT_EQ(c.width % c.scale, 0) << what;
        }
        EXPECT_EQ(c.height, c.width) << what;
    }
    EXPECT_GT(buffers, 6);
}

// The probe sets no viewport, as the viewer does not: after the change its
// picture still fills the window, at the new device pixels.
TEST_P(SwayBusyProbe, PictureFillsTheWindowAfterAScaleChange)
{
    const double next = GetParam().next;
    ASSERT_FALSE(NextLine("window").empty()) << Tail(log_);
    std::optional<SwayWindow> w = sway_->WaitForWindow(kProbeTitle, kStartLimit);
    ASSERT_TRUE(w);
    ChangeScale(next);
    // A smaller logical output can leave the window partly off it, where
    // no picture is: it goes to the middle.
    ASSERT_TRUE(sway_->Message({"[title=\"Wayland probe\"]", "move", "position", "center"}));
    const int outputHeight = static_cast<int>(std::lround(1080 / next));
    Polled<std::optional<SwayWindow>> placed = PollUntil(
        kConditionLimit, [&] { return sway_->WaitForWindow(kProbeTitle, kStartLimit); },
        [&](const std::optional<SwayWindow>& v) {
            return v && v->content.y >= 0 && v->content.y + v->content.height <= outputHeight;
        });
    ASSERT_TRUE(placed.held) << "the window is not inside the output of height " << outputHeight;
    w = placed.last;
    const int device = kSide * static_cast<int>(next);
    // The left half is the background, corner to corner; the right half's
    // columns alternate with it to the right edge.
    const Rgb dark{26, 13, 13};
    const int last = device - 1, columns = device - device / 2 - 1;
    auto fills = [&](const Picture& p) {
        return p.width == device && p.height == device && p.At(1, 1) == dark && p.At(1, last) == dark &&
               p.At(device / 2 - 1, last) == dark && Alternations(p) == columns;
    };
    Polled<Picture> seen = PollUntil(kConditionLimit, [&] { return sway_->Grab(w->content); }, fills);
    const Picture& p = seen.last;
    // What the window last committed, for a failure.
    std::ostringstream commits;
    const std::vector<SurfaceCommit> all = ReadWindowProtocol(ReadAll(log_)).commits;
    for (size_t i = all.size() > 5 ? all.size() - 5 : 0; i < all.size(); ++i)
        commits << " " << all[i].width << "x" << all[i].height << "@" << all[i].scale;
    ASSERT_EQ(p.width, device) << "the last picture, taken when the wait ended";
    EXPECT_EQ(p.At(1, 1), dark) << "top left; last commits:" << commits.str();
    EXPECT_EQ(p.At(1, last), dark) << "bottom left";
    EXPECT_EQ(p.At(device / 2 - 1, last), dark) << "bottom middle";
    EXPECT_EQ(Alternations(p), columns) << "not drawn at the new scale's device pixels; last commits:" << commits.str();
}

// Integer scales only: at 1.5 without fractional scaling the window is
// drawn at 2 and shrunk, and its columns cannot show one for one.
INSTANTIATE_TEST_SUITE_P(Scales, SwayBusyProbe, ::testing::Values(ScaleCase{1, 2, "Scale1"}, ScaleCase{2, 1, "Scale2"}),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

// At scale 3, whose output is 360 logical pixels high, a smaller odd side:
// 969 device pixels there, which only 3 and 1 divide, and 646 at scale 2,
// which 3 does not divide.
class SwayBusyProbeAtThree : public SwayBusyProbe {
protected:
    int Side() const override { return 323; }
};

TEST_P(SwayBusyProbeAtThree, EachBufferGoesWithItsScale)
{
    ExpectEachBufferWithItsScale();
}

INSTANTIATE_TEST_SUITE_P(Scales, SwayBusyProbeAtThree, ::testing::Values(ScaleCase{3, 2, "Scale3"}),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

// weston at 1024 x 600 logical pixels: the probe's window is 540 x 540.
class WestonDriver : public ProbeTest, public ::testing::WithParamInterface<int> {
protected:
    static constexpr int kWidth = 1024, kHeight = 600;

    void SetUp() override
    {
        weston_ = std::make_unique<WestonSession>(kWidth, kHeight, GetParam(), dir_.Path());
        StartProbe(weston_->ClientEnv());
    }

    void TearDown() override
    {
        probe_.reset();
        weston_.reset();
    }

    std::unique_ptr<WestonSession> weston_;
};

TEST_P(WestonDriver, SharpPictureInsideAFrameTheClientDraws)
{
    const int scale = GetParam();
    const int side = kHeight * 9 / 10;
    EXPECT_EQ(NextLine("screen"), "screen " + std::to_string(kWidth) + " " + std::to_string(kHeight));
    ASSERT_EQ(NextLine("window"), WindowLine(side, scale)) << Tail(log_);

    // The window shows once its first frame is drawn; weston may show it dark
    // for a moment before that (weston 14 at scale 1), the full size but
    // without the picture: look until the full-size dark area shows the
    // one-device-pixel columns the probe draws on its right half.
    const Rgb dark{26, 13, 13};
    struct Look {
        Picture shot;
        Rect content;
        Picture inside;  // the content without its edge pixels
        int alternations = 0;
    };
    const int wanted = side * scale;
    Polled<Look> seen = PollUntil(
        kStartLimit,
        [&] {
            Look l;
            l.shot = weston_->Screenshot();
            l.content = BoxOf(l.shot, dark);
            // NOTE: once, on a loaded machine, the dark area came out 2
            // pixels narrower (1078 for 1080): its edge pixels are not what
            // this checks.
            if (l.content.width > 4 && l.content.height > 4) {
                l.inside.width = l.content.width - 4, l.inside.height = l.content.height - 4;
                for (int y = l.content.y + 2; y < l.content.y + 2 + l.inside.height; ++y)
                    for (int x = l.content.x + 2; x < l.content.x + 2 + l.inside.width; ++x)
                        l.inside.pixels.push_back(l.shot.At(x, y));
                l.alternations = Alternations(l.inside);
            }
            return l;
        },
        [&](const Look& l) {
            return std::abs(l.content.width - wanted) <= 2 && std::abs(l.content.height - wanted) <= 2 &&
                   l.alternations == l.inside.width - l.inside.width / 2 - 1;
        },
        Millis(100));
    const Picture& shot = seen.last.shot;
    const Rect& content = seen.last.content;
    ASSERT_EQ(shot.width, kWidth * scale) << "no screenshot: " << Tail(dir_.Path() + "/weston.log");
    const std::string where = "after " + std::to_string(kStartLimit.count()) +
                              " ms the last screenshot shows the dark area " + std::to_string(content.width) + " x " +
                              std::to_string(content.height) + " at " + std::to_string(content.x) + "," +
                              std::to_string(content.y) + " with " + std::to_string(seen.last.alternations) +
                              " alternations of one-device-pixel columns inside it";
    ASSERT_NEAR(content.width, wanted, 2) << where;
    ASSERT_NEAR(content.height, wanted, 2) << where;

    // Drawn at device pixels: one-device-pixel columns on the right half,
    // away from the edges.
    const Picture& inside = seen.last.inside;
    EXPECT_EQ(Alternations(inside), inside.width - inside.width / 2 - 1) << "not drawn at device pixels; " << where;

    // A title bar right above the content, as wide: mostly of one colour,
    // neither the content's nor the desktop's (the output's bottom right
    // corner, where no window is). Without a frame the desktop shows there.
    ASSERT_GE(content.y, 20 * scale) << "no room above the window for its frame";
    const Rect bar{content.x, content.y - 3 * scale, content.width, 2 * scale};  // below the title's letters
    auto [barColour, share] = Commonest(shot, bar);
    const Rgb desktop = shot.At(shot.width - 1, shot.height - 1);
    EXPECT_GE(share, 0.7) << "no uniform title bar above the window";
    EXPECT_NE(barColour, desktop) << "the desktop shows above the window: no frame";
    EXPECT_NE(barColour, dark);
}

INSTANTIATE_TEST_SUITE_P(Scales, WestonDriver, ::testing::Values(1, 2), [](const ::testing::TestParamInfo<int>& info) {
    return "Scale" + std::to_string(info.param);
});

}  // namespace
