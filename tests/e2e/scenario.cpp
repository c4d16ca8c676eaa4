#include "tests/e2e/scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <utility>
#include <thread>

#include "tests/support/wait.h"

namespace e2e {

const char kWindowTitle[] = "VARNIS & OSTREL - Quellspan";
const char kNoticeCaption[] = "soft by Ostrel - quellspan@example.org ";
const char kNoticeText[] = " mouse: touch the window image for movement----- ";
const char kErrorCaption[] = "Error";
const char kChooseFailedText[] = "ChoosePixelFormat failed\n";
// The clear colours 0.1, 0.05, 0.05 and 0.5, 0.25, 0.25 in 8-bit channels.
const Rgb kDarkBackground{26, 13, 13};
const Rgb kFogBackground{128, 64, 64};

const Millis kStartLimit(30000);
const Millis kChangeLimit(20000);

namespace {

using Clock = std::chrono::steady_clock;

const char* const kDismissalNames[] = {"OK button", "Enter", "Space", "Esc", "close box"};

// The non-empty lines of a text, as a dialog draws them.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// True if the text read from the box shows the expected one: exactly, or, when
// only drawn lines can be read, with every line of it drawn in order.
bool ShowsText(const ProgramDriver& d, const std::string& read, const std::string& expected)
{
    if (d.ReadsExactText())
        return read == expected;
    std::vector<std::string> drawn = Lines(read), wanted = Lines(expected);
    size_t next = 0;
    for (const std::string& line : drawn)
        if (next < wanted.size() && line == wanted[next])
            ++next;
    return next == wanted.size();
}

// Waits for the box with the caption to show the text.
void ExpectBox(ProgramDriver& d, const std::string& caption, const std::string& text)
{
    const auto deadline = Clock::now() + kStartLimit;
    std::optional<std::string> read;
    do {
        read = d.WaitForBox(caption, std::chrono::duration_cast<Millis>(deadline - Clock::now()));
        if (read && ShowsText(d, *read, text))
            return;
        std::this_thread::sleep_for(Millis(50));
    } while (Clock::now() < deadline);
    if (!read)
        FAIL() << "no message box \"" << caption << "\" appeared\n" << d.Log();
    FAIL() << "box \"" << caption << "\" shows \"" << *read << "\" instead of \"" << text << "\"\n" << d.Log();
}

Picture GrabWhole(ProgramDriver& d, const Rect& client)
{
    Picture p = d.Grab(client);
    EXPECT_EQ(p.width, client.width * d.GrabScale()) << "cannot read the window's pixels";
    return p;
}

// Types the character; fails the test if it did not reach the window.
void Type(ProgramDriver& d, char c)
{
    ASSERT_TRUE(d.TypeChar(c)) << "the key " << (c == 27 ? std::string("Esc") : std::string(1, c))
                               << " did not reach the window\n"
                               << d.Log();
}

}  // namespace

const char* ToString(Dismissal how)
{
    return kDismissalNames[static_cast<int>(how)];
}

void DismissNoticeOnly(ProgramDriver& d, Dismissal how)
{
    ASSERT_NO_FATAL_FAILURE(ExpectBox(d, kNoticeCaption, kNoticeText));
    EXPECT_FALSE(d.WindowExists(kWindowTitle)) << "the main window exists while the notice is shown";
    ASSERT_TRUE(d.DismissBox(kNoticeCaption, how)) << "cannot dismiss the notice by " << ToString(how);
}

void PassNotice(ProgramDriver& d, Dismissal how, Rect* client)
{
    ASSERT_NO_FATAL_FAILURE(DismissNoticeOnly(d, how));
    std::optional<Rect> r = d.WaitForWindow(kWindowTitle, kStartLimit);
    ASSERT_TRUE(r) << "the main window did not appear after the notice was dismissed by " << ToString(how) << "\n"
                   << d.Log();
    *client = *r;
}

void ExpectBackground(ProgramDriver& d, const Rect& client, Rgb colour)
{
    const auto deadline = Clock::now() + kChangeLimit;
    Rgb seen;
    do {
        seen = DominantColour(GrabWhole(d, client));
        if (seen == colour)
            return;
        std::this_thread::sleep_for(Millis(50));
    } while (Clock::now() < deadline);
    FAIL() << "background is " << ToString(seen) << ", expected " << ToString(colour) << "\n" << d.Log();
}

void ExpectSpinningOnDarkBackground(ProgramDriver& d, const Rect& client)
{
    ASSERT_NO_FATAL_FAILURE(ExpectBackground(d, client, kDarkBackground));
    // Three pictures in a row, each different from the one before: frames keep
    // coming without any input.
    Picture before = GrabWhole(d, client);
    for (int i = 0; i < 2; ++i) {
        const auto deadline = Clock::now() + kChangeLimit;
        Picture after;
        long changed = 0;
        do {
            std::this_thread::sleep_for(Millis(200));
            after = GrabWhole(d, client);
            changed = DifferingPixels(before, after);
        } while (changed == 0 && Clock::now() < deadline);
        ASSERT_GT(changed, 0) << "the picture stopped changing while the figure should spin\n" << d.Log();
        before = after;
    }
}

void ExpectFogToggles(ProgramDriver& d, const Rect& client)
{
    ASSERT_NO_FATAL_FAILURE(Type(d, 'f'));
    ASSERT_NO_FATAL_FAILURE(ExpectBackground(d, client, kFogBackground));
    ASSERT_NO_FATAL_FAILURE(Type(d, 'f'));
    ASSERT_NO_FATAL_FAILURE(ExpectBackground(d, client, kDarkBackground));
    // F is not f. Typed before an f, the pair must switch the fog on and leave it
    // on; were F taken for f, the pair would end where it started. The F is
    // seen to reach the window, so "nothing happened" means it was ignored.
    ASSERT_NO_FATAL_FAILURE(Type(d, 'F'));
    ASSERT_NO_FATAL_FAILURE(Type(d, 'f'));
    ASSERT_NO_FATAL_FAILURE(ExpectBackground(d, client, kFogBackground));
    // A fog frame drawn between the two keys would show fog as well: the fog
    // must hold until the program has drawn frames after both keys.
    ASSERT_NO_FATAL_FAILURE(ExpectBackgroundHoldsWhileSpinning(d, client, kFogBackground, "F changed the fog"));
    ASSERT_NO_FATAL_FAILURE(Type(d, 'f'));
    ASSERT_NO_FATAL_FAILURE(ExpectBackground(d, client, kDarkBackground));
}

// The spinning figure's background once the program has drawn two frames
// (input that reached the window before has been handled then).
static Rgb BackgroundAfterTwoFrames(ProgramDriver& d, const Rect& client)
{
    Picture last = GrabWhole(d, client);
    int frames = 0;
    const harness::Polled<Picture> drawn = harness::PollUntil(
        kChangeLimit, [&] { return GrabWhole(d, client); },
        [&](const Picture& p) {
            if (DifferingPixels(last, p) != 0)
                ++frames;
            last = p;
            return frames >= 2;
        },
        Millis(50));
    EXPECT_TRUE(drawn) << "the program drew " << frames << " frames in " << kChangeLimit.count()
                       << " ms instead of two\n"
                       << d.Log();
    return DominantColour(drawn.last);
}

void ExpectHeldFRepeats(ProgramDriver& d, const Rect& client, Millis hold)
{
    ASSERT_NO_FATAL_FAILURE(ExpectBackground(d, client, kDarkBackground));
    ASSERT_TRUE(d.StartHoldingKey('f', hold)) << "f could not be held down\n" << d.Log();
    // The backgrounds seen while f is down, each change once: the press
    // turns the fog on, and only a repeat can turn it off again.
    std::vector<Rgb> seen;
    while (d.KeyHeld()) {
        const Rgb c = DominantColour(GrabWhole(d, client));
        if (seen.empty() || seen.back() != c)
            seen.push_back(c);
    }
    // Once the program has taken every key, the fog is off after an even
    // number of f's: with the fog seen on meanwhile, at least two.
    const Rgb after = BackgroundAfterTwoFrames(d, client);
    seen.push_back(after);
    const auto on = std::find(seen.begin(), seen.end(), kFogBackground);
    const bool onThenOff = on != seen.end() && std::find(on, seen.end(), kDarkBackground) != seen.end();
    std::string states;
    for (const Rgb& c : seen)
        states += " " + ToString(c);
    EXPECT_TRUE(onThenOff) << "holding f did not turn the fog on and off again; backgrounds seen while it was held "
                              "and after:"
                           << states << "\n"
                           << d.Log();
    if (after == kFogBackground) {
        ASSERT_NO_FATAL_FAILURE(Type(d, 'f'));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectBackground(d, client, kDarkBackground));
}

void TypeEsc(ProgramDriver& d)
{
    ASSERT_NO_FATAL_FAILURE(Type(d, 27));
}

Picture WaitUntilStill(ProgramDriver& d, const Rect& client)
{
    // Three pictures in a row alike, so that a frame held up by a busy machine
    // is not taken for the end of the motion.
    const auto deadline = Clock::now() + kChangeLimit;
    Picture last = GrabWhole(d, client);
    int alike = 1;
    long lastChange = -1;
    while (alike < 3) {
        std::this_thread::sleep_for(Millis(250));
        Picture next = GrabWhole(d, client);
        const long changed = DifferingPixels(last, next);
        alike = changed == 0 ? alike + 1 : 1;
        if (changed != 0)
            lastChange = changed;
        last = std::move(next);
        if (alike < 3 && Clock::now() >= deadline) {
            ADD_FAILURE() << "the picture keeps changing: after " << kChangeLimit.count() << " ms the last two looks "
                          << "250 ms apart differ in " << lastChange << " pixels\n"
                          << d.Log();
            break;
        }
    }
    return last;
}

void ExpectStaysStill(ProgramDriver& d, const Rect& client, const Picture& still, const std::string& what)
{
    // Looked at again and again for a while: a frame drawn in that time would
    // be one the program should not draw.
    const Millis kWatch(500);
    const auto end = Clock::now() + kWatch;
    do {
        std::this_thread::sleep_for(Millis(50));
        const long changed = DifferingPixels(still, GrabWhole(d, client));
        ASSERT_EQ(changed, 0) << what << ": a picture taken within " << kWatch.count()
                              << " ms of the still one differs from it in " << changed << " pixels\n"
                              << d.Log();
    } while (Clock::now() < end);
}

void ExpectBackgroundHoldsWhileSpinning(ProgramDriver& d, const Rect& client, Rgb colour, const std::string& what)
{
    // The program draws a frame only while no message waits for it, so once
    // it has drawn two frames after this call began (the spinning figure
    // changes with every frame), input that reached the window before has
    // been handled. Watched for at least half a second besides.
    const auto start = Clock::now();
    const auto deadline = start + kChangeLimit;
    Picture last = GrabWhole(d, client);
    int frames = 0;
    while (frames < 2 || Clock::now() - start < Millis(500)) {
        ASSERT_LT(Clock::now(), deadline) << "the program drew " << frames << " frames in " << kChangeLimit.count()
                                          << " ms instead of two: the figure stopped spinning\n"
                                          << d.Log();
        std::this_thread::sleep_for(Millis(50));
        Picture next = GrabWhole(d, client);
        const Rgb seen = DominantColour(next);
        ASSERT_EQ(seen, colour) << what << ": the background is " << ToString(seen) << " after " << frames
                                << " frames, expected " << ToString(colour) << "\n"
                                << d.Log();
        if (DifferingPixels(last, next) != 0)
            ++frames;
        last = std::move(next);
    }
}

void StopSpinWithClick(ProgramDriver& d, const Rect& client)
{
    ASSERT_TRUE(d.Drag({Point{client.width / 2, client.height / 2}})) << "the click did not reach the window\n"
                                                                      << d.Log();
    Picture still = WaitUntilStill(d, client);
    ASSERT_NO_FATAL_FAILURE(ExpectStaysStill(d, client, still, "the figure turns again after a click"));
}

void ExpectDragTurnsThenStill(ProgramDriver& d, const Rect& client)
{
    Picture before = WaitUntilStill(d, client);
    // Across the middle of the trackball, left to right, and beyond the window's
    // right edge while the button is held.
    std::vector<Point> path;
    const int cx = client.width / 2, cy = client.height / 2;
    for (int i = 0; i <= 14; ++i)
        path.push_back(Point{cx - client.width / 4 + i * client.width / 16, cy});
    ASSERT_TRUE(d.Drag(path)) << "the drag did not reach the window\n" << d.Log();
    Picture after = WaitUntilStill(d, client);
    EXPECT_GT(DifferingPixels(before, after), 1000) << "the drag did not turn the figure";
    EXPECT_EQ(DominantColour(after), kDarkBackground);
    ASSERT_NO_FATAL_FAILURE(ExpectStaysStill(d, client, after, "the figure moves after the release"));
}

void ExpectExitCode(ProgramDriver& d, int code)
{
    std::optional<ExitStatus> status = d.WaitForExit(kChangeLimit);
    ASSERT_TRUE(status) << "the program did not end\n" << d.Log();
    EXPECT_TRUE(status->exited && status->code == code)
        << "ended with " << Describe(*status) << ", expected exit code " << code << "\n"
        << d.Log();
}

void ExpectPixelFormatFailure(ProgramDriver& d, Dismissal how)
{
    ExpectStartFailure(d, how, kChooseFailedText);
}

void ExpectStartFailure(ProgramDriver& d, Dismissal how, const std::string& text)
{
    ASSERT_NO_FATAL_FAILURE(DismissNoticeOnly(d, how));
    ASSERT_NO_FATAL_FAILURE(ExpectBox(d, kErrorCaption, text));
    EXPECT_FALSE(d.WaitForWindow(kWindowTitle, Millis(0))) << "the main window is shown although the start failed";
    ASSERT_TRUE(d.DismissBox(kErrorCaption, how)) << "cannot dismiss the error box by " << ToString(how);
    ASSERT_NO_FATAL_FAILURE(ExpectExitCode(d, 1));
}

}  // namespace e2e
