// What a screen reader is told, over the null driver: a box is a dialog (an
// alert with the error mark) named by its caption, with its text and its OK
// button, which has the focus and whose action ends the box as a click does;
// a window is a frame named by its title, its client area a picture whose
// text alternative is the AppStream description's.
#include <fstream>
#include <sstream>

#include "platform/win32/win32_accessible.h"
#include "tests/core/core_fixture.h"

namespace {

using AccessibleTest = CoreTest;

const POINT kScreen = {0, 0};
const char* const kText = "First line\nthe second line";
const char* const kCaption = "Caption";

// One run of a box: while it is up, look() sees it once it is shown, then
// act() runs as the next event; if the box is still up after that, Esc ends it.
struct BoxRun {
    int result = -1;
    bool endedByAct = false;
};
BoxRun RunBox(HWND owner, UINT type, const std::function<void(HWND)>& look, const std::function<void(HWND)>& act)
{
    BoxRun run;
    HWND shown = nullptr;
    bool escaped = false;
    nullScript.answerBoxes = false;
    nullScript.onMessageBox = [&](HWND box) {
        shown = box;
        look(box);
        nullScript.events.push_back([&act, box] { act(box); });
    };
    nullScript.onWait = [&](int) {
        if (escaped)
            return;  // Esc did not end it either: the driver gives up
        escaped = true;
        nullScript.events.push_back([&shown] {
            QsInputKey(shown, true, false, VK_ESCAPE, 0x01, 0, 27, 0, kScreen);
            QsInputKey(shown, false, false, VK_ESCAPE, 0x01, 0, 0, 0, kScreen);
        });
    };
    run.result = MessageBoxA(owner, kText, kCaption, type);
    run.endedByAct = !escaped;
    nullScript.onWait = nullptr;
    nullScript.onMessageBox = nullptr;
    return run;
}

std::vector<std::string> Names(const std::vector<QsAccessible>& objects)
{
    std::vector<std::string> names;
    for (const QsAccessible& a : objects)
        names.push_back(a.name);
    return names;
}

TEST_F(AccessibleTest, ABoxIsADialogWithItsTextAndAFocusedOkThatClicks)
{
    const QsBoxLayout l = QsLayOutMessageBox(kText, MB_OK);
    for (UINT type : {static_cast<UINT>(MB_OK), static_cast<UINT>(MB_OK | MB_ICONERROR)}) {
        SCOPED_TRACE(type);
        QsAccessible seen = {};
        std::vector<HWND> windows;
        RunBox(
            nullptr, type,
            [&](HWND box) {
                windows = QsAccessibleWindows();
                seen = QsDescribeWindow(box);
            },
            [](HWND) {});
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(seen.role, type == MB_OK ? kQsRoleDialog : kQsRoleAlert);
        EXPECT_EQ(seen.name, kCaption);
        EXPECT_TRUE(seen.active);
        EXPECT_TRUE(seen.modal);
        ASSERT_EQ(seen.children.size(), 2u);
        const QsAccessible& label = seen.children[0];
        EXPECT_EQ(label.role, kQsRoleLabel);
        EXPECT_EQ(label.name, kText);
        EXPECT_EQ(label.text, kText);
        EXPECT_TRUE(label.action.empty());
        EXPECT_FALSE(label.focusable);
        const QsAccessible& ok = seen.children[1];
        EXPECT_EQ(ok.role, kQsRolePushButton);
        EXPECT_EQ(ok.name, "OK");
        EXPECT_EQ(ok.action, "click");
        EXPECT_TRUE(ok.focusable);
        EXPECT_TRUE(ok.focused) << "OK holds the focus while the box is up";
        if (type == MB_OK) {
            EXPECT_EQ(ok.bounds.x, l.buttonX);
            EXPECT_EQ(ok.bounds.y, l.buttonY);
            EXPECT_EQ(ok.bounds.width, l.buttonWidth);
            EXPECT_EQ(ok.bounds.height, l.buttonHeight);
        }
    }
    EXPECT_TRUE(QsAccessibleWindows().empty()) << "the box's window is still told of after it ended";
}

TEST_F(AccessibleTest, OksActionEndsTheBoxAndTheTextsDoesNothing)
{
    const struct {
        const char* name;
        size_t child;
        bool done, ends;
    } cases[] = {
        {"OK's click", 1, true, true},
        {"the text, which has no action", 0, false, false},
        {"a child that is not there", 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool done = !c.done;
        bool shown = false;
        BoxRun run = RunBox(
            nullptr, MB_OK, [](HWND) {},
            [&](HWND box) {
                done = QsDoAccessibleAction(box, c.child);
                shown = box->visible;
            });
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(run.endedByAct, c.ends);
        // As a click does: the box that ends is hidden at once.
        EXPECT_EQ(shown, !c.ends);
        EXPECT_EQ(run.result, IDOK);
    }
}

// Two boxes in a row: the second is a window of its own for a screen reader
// (a serial of its own), even when it is made at the first one's record, as
// the allocator usually makes it; the first's serial names nothing any more.
TEST_F(AccessibleTest, TwoBoxesInARowHaveSerialsOfTheirOwn)
{
    HWND records[2] = {};
    uint64_t serials[2] = {};
    for (int i = 0; i < 2; ++i) {
        RunBox(
            nullptr, MB_OK,
            [&](HWND box) {
                records[i] = box;
                serials[i] = box->serial;
                EXPECT_EQ(QsWindowBySerial(box->serial), box);
            },
            [](HWND) {});
    }
    EXPECT_NE(serials[0], 0u);
    EXPECT_NE(serials[0], serials[1]) << (records[0] == records[1] ? "made at the same record" : "at two records");
    EXPECT_EQ(QsWindowBySerial(serials[0]), nullptr) << "the first box's serial still names a window";
    EXPECT_EQ(QsWindowBySerial(serials[1]), nullptr) << "the second box's serial still names a window";
}

TEST_F(AccessibleTest, AWindowIsAFrameNamedByItsTitleHoldingThePicture)
{
    HWND w = Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(QsAccessibleWindows(), std::vector<HWND>{w});
    QsAccessible frame = QsDescribeWindow(w);
    EXPECT_EQ(frame.role, kQsRoleFrame);
    EXPECT_EQ(frame.name, "Core test");
    EXPECT_TRUE(frame.active);
    EXPECT_FALSE(frame.modal);
    ASSERT_EQ(frame.children.size(), 1u);
    const QsAccessible& picture = frame.children[0];
    EXPECT_EQ(picture.role, kQsRoleImage);
    EXPECT_TRUE(picture.focused) << "the client area takes the keys of an active window";
    EXPECT_EQ(picture.bounds.width, w->width);
    EXPECT_EQ(picture.bounds.height, w->height);
    EXPECT_FALSE(QsDoAccessibleAction(w, 0)) << "the picture has no action";

    // Hidden, then destroyed: no longer told of.
    ShowWindow(w, SW_HIDE);
    EXPECT_TRUE(QsAccessibleWindows().empty());
    ShowWindow(w, SW_SHOW);
    DestroyWindow(w);
    EXPECT_TRUE(QsAccessibleWindows().empty());
}

TEST_F(AccessibleTest, AnOwnedBoxTakesTheFocusFromItsOwnerUntilItEnds)
{
    HWND owner = Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(owner, nullptr);
    std::vector<std::string> order;
    QsAccessible ownerWhileUp = {};
    RunBox(
        owner, MB_OK | MB_ICONERROR,
        [&](HWND) {
            order = Names(std::vector<QsAccessible>{QsDescribeWindow(QsAccessibleWindows().front()),
                                                    QsDescribeWindow(QsAccessibleWindows().back())});
            ownerWhileUp = QsDescribeWindow(owner);
        },
        [](HWND box) { QsDoAccessibleAction(box, 1); });
    EXPECT_EQ(order, (std::vector<std::string>{"Core test", kCaption}));
    EXPECT_FALSE(ownerWhileUp.active);
    EXPECT_FALSE(ownerWhileUp.children.at(0).focused);
    QsAccessible after = QsDescribeWindow(owner);
    EXPECT_TRUE(after.active);
    EXPECT_TRUE(after.children.at(0).focused);
}

// Collapses every run of blanks and line feeds into one blank.
std::string Collapsed(const std::string& s)
{
    std::string out;
    for (char c : s) {
        bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    return out;
}

TEST_F(AccessibleTest, ThePicturesTextAlternativeSaysWhatTheAppStreamDescriptionSays)
{
    std::ifstream in(QS_APPSTREAM_TEMPLATE);
    ASSERT_TRUE(in) << "cannot read " << QS_APPSTREAM_TEMPLATE;
    std::stringstream appStream;
    appStream << in.rdbuf();
    const std::string described = Collapsed(appStream.str());

    HWND w = Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(w, nullptr);
    const std::string alternative = QsDescribeWindow(w).children.at(0).name;
    // Its first sentence, after the plane's equation (which the README gives),
    // is the description's word for word; the second, how it moves.
    const std::string plane = "The unit sphere resting on the plane y = -1, ";
    ASSERT_EQ(alternative.rfind(plane, 0), 0u) << alternative;
    const size_t end = alternative.find('.');
    ASSERT_NE(end, std::string::npos);
    const std::string figure = alternative.substr(plane.size(), end - plane.size());
    EXPECT_NE(described.find(figure), std::string::npos) << "not in the AppStream description: " << figure;
    EXPECT_NE(described.find("The figure turns slowly by itself"), std::string::npos);
    EXPECT_EQ(alternative.substr(end + 1), " The figure turns slowly by itself.");
}

}  // namespace
