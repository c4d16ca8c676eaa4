// The message box's rules, kept by the core for every driver: the keys that
// end it, clicks on and off its button, its owner disabled while it is up,
// a box without an owner, and its layout from measured text at the driver's
// scale. The null driver's font has characters all alike, so sizes are exact.
#include "tests/core/core_fixture.h"

#include <algorithm>

namespace {

using MessageBoxTest = CoreTest;

const POINT kScreen = {0, 0};
const char* const kText = "First line\nthe second line, longer than the first";

// What one run of a box came to: its answer, and whether the input the test
// gave ended it by itself (the box waited for more otherwise, and the test
// then closed it with Esc).
struct BoxRun {
    int result = -1;
    bool endedByInput = false;
    HWND box = nullptr;
};

// One step of what the user does while a box is up; it may give input to
// the box or to other windows.
using Step = std::function<void(HWND box)>;

// Shows a box and runs the steps: the first as the box comes up, each next
// one once the box has handled everything before it and waits again. If the
// box is still up when they are spent, Esc ends it.
BoxRun RunBox(HWND owner, UINT type, const std::vector<Step>& steps)
{
    BoxRun run;
    size_t next = 0;
    bool closing = false;
    auto queueNext = [&run, &next, &closing, &steps] {
        HWND box = run.box;
        if (next < steps.size()) {
            Step step = steps[next++];
            nullScript.events.push_back([step, box] { step(box); });
        } else if (!closing) {
            closing = true;
            nullScript.events.push_back([box] {
                QsInputKey(box, true, false, VK_ESCAPE, 0x01, 0, 27, 0, kScreen);
                QsInputKey(box, false, false, VK_ESCAPE, 0x01, 0, 0, 0, kScreen);
            });
        }
        // Esc did not end it either: WaitEvents gives up (NullDriverStuck).
    };
    nullScript.answerBoxes = false;
    nullScript.onMessageBox = [&run, &queueNext](HWND box) {
        run.box = box;
        queueNext();
    };
    nullScript.onWait = [&queueNext](int) { queueNext(); };
    run.result = MessageBoxA(owner, kText, "Caption", type);
    run.endedByInput = !closing;
    nullScript.onWait = nullptr;
    nullScript.onMessageBox = nullptr;
    return run;
}

// A key going down (and, when tapped, up again) on a window.
void Key(HWND w, WPARAM vk, unsigned scanCode, int modifiers, unsigned char character, bool tap, bool repeated = false)
{
    QsInputKey(w, true, repeated, vk, scanCode, modifiers, character, 0, kScreen);
    if (tap)
        QsInputKey(w, false, false, vk, scanCode, modifiers, 0, 0, kScreen);
}

TEST_F(MessageBoxTest, KeysThatEndTheBoxAndKeysThatDoNot)
{
    const struct {
        const char* name;
        WPARAM vk;
        unsigned scanCode;
        int modifiers;
        unsigned char character;
        bool tap;       // released again, not only pressed
        bool repeated;  // a repeat of a key held since before the box
        bool ends;
    } cases[] = {
        {"Enter", VK_RETURN, 0x1C, 0, '\r', false, false, true},
        {"keypad Enter", VK_RETURN, 0x1C | kQsScanExtended, 0, '\r', false, false, true},
        {"Esc", VK_ESCAPE, 0x01, 0, 27, false, false, true},
        {"Space pressed and released", VK_SPACE, 0x39, 0, ' ', true, false, true},
        {"Space still held", VK_SPACE, 0x39, 0, ' ', false, false, false},
        {"Alt+F4", VK_F4, 0x3E, kQsModAlt, 0, true, false, true},
        {"F4 alone", VK_F4, 0x3E, 0, 0, true, false, false},
        {"Alt+Enter", VK_RETURN, 0x1C, kQsModAlt, '\r', true, false, false},
        {"Enter held since before the box", VK_RETURN, 0x1C, 0, '\r', true, true, false},
        {"Tab", VK_TAB, 0x0F, 0, '\t', true, false, false},
        {"a letter", 'O', 0x18, 0, 'o', true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (UINT type : {static_cast<UINT>(MB_OK), static_cast<UINT>(MB_OK | MB_ICONERROR)}) {
            BoxRun run =
                RunBox(nullptr, type,
                       {[&c](HWND box) { Key(box, c.vk, c.scanCode, c.modifiers, c.character, c.tap, c.repeated); }});
            EXPECT_EQ(run.endedByInput, c.ends) << "type " << type;
            EXPECT_EQ(run.result, IDOK) << "OK is the only button: every way out answers OK";
        }
    }
}

TEST_F(MessageBoxTest, AClickEndsTheBoxOnlyWhenItGoesDownAndComesUpOnTheButton)
{
    const QsBoxLayout l = QsLayOutMessageBox(kText, MB_OK);
    const POINT on = {l.buttonX + l.buttonWidth / 2, l.buttonY + l.buttonHeight / 2};
    const POINT corner = {l.buttonX, l.buttonY};  // the button's first pixel
    const POINT off = {l.buttonX - 1, l.buttonY + l.buttonHeight / 2};
    const POINT below = {on.x, l.buttonY + l.buttonHeight};
    enum Action { kDown, kMove, kUp };
    const struct {
        const char* name;
        std::vector<std::pair<Action, POINT>> steps;
        bool ends;
    } cases[] = {
        {"down and up on it", {{kDown, on}, {kUp, on}}, true},
        {"down and up on its corner", {{kDown, corner}, {kUp, corner}}, true},
        {"down on it, up beside it", {{kDown, on}, {kMove, off}, {kUp, off}}, false},
        {"down on it, up below it", {{kDown, on}, {kUp, below}}, false},
        {"down beside it, up on it", {{kDown, off}, {kMove, on}, {kUp, on}}, false},
        {"off and back on while held", {{kDown, on}, {kMove, off}, {kMove, on}, {kUp, on}}, true},
        {"held, not released", {{kDown, on}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoxRun run = RunBox(nullptr, MB_OK, {[&c](HWND box) {
                                for (const auto& [action, p] : c.steps) {
                                    if (action == kMove)
                                        QsInputMotion(box, p.x, p.y, MK_LBUTTON, 0, kScreen);
                                    else
                                        QsInputButton(box, 0, action == kDown, p.x, p.y,
                                                      action == kDown ? 0 : MK_LBUTTON, 0, kScreen);
                                }
                            }});
        EXPECT_EQ(run.endedByInput, c.ends);
        EXPECT_EQ(run.result, IDOK);
    }
}

// The colour the box's button was last painted with.
uint32_t ButtonFace(const QsBoxLayout& l)
{
    for (const QsBoxItem& item : nullScript.lastBoxPaint)
        if (item.kind == kQsBoxFill && item.x == l.buttonX && item.y == l.buttonY)
            return item.color;
    ADD_FAILURE() << "no button in the picture";
    return 0;
}

TEST_F(MessageBoxTest, TheButtonLooksPressedAndHasThePointerWhileHeldOnIt)
{
    const QsBoxLayout l = QsLayOutMessageBox(kText, MB_OK);
    const int x = l.buttonX + 4, y = l.buttonY + 4;
    uint32_t up = 0, held = 0, heldOff = 0;
    BoxRun run = RunBox(nullptr, MB_OK,
                        {[](HWND) {},  // it paints once shown
                         [&](HWND box) {
                             up = ButtonFace(l);
                             QsInputButton(box, 0, true, x, y, 0, 0, kScreen);
                         },
                         [&](HWND box) {
                             held = ButtonFace(l);
                             QsInputMotion(box, 0, 0, MK_LBUTTON, 0, kScreen);
                         },
                         [&](HWND box) {
                             heldOff = ButtonFace(l);
                             QsInputMotion(box, x, y, MK_LBUTTON, 0, kScreen);
                             QsInputButton(box, 0, false, x, y, MK_LBUTTON, 0, kScreen);
                         }});
    EXPECT_TRUE(run.endedByInput);
    EXPECT_NE(held, up) << "the button did not look pressed while held on it";
    EXPECT_EQ(heldOff, up) << "the button looked pressed with the pointer off it";
    EXPECT_TRUE(NullCalled("SetCapture " + std::to_string(kNullBoxNative)));
    EXPECT_EQ(nullScript.calls.back().rfind("DestroyWindow", 0), 0u);
    EXPECT_EQ(qsCore.capture, nullptr);
}

// Every kind of input a user can give a window, queued for it.
void AllInputTo(HWND w)
{
    Key(w, 'F', 0x21, 0, 'f', true);
    QsInputButton(w, 0, true, 5, 5, 0, 0, kScreen);
    QsInputMotion(w, 6, 6, MK_LBUTTON, 0, kScreen);
    QsInputButton(w, 0, false, 6, 6, MK_LBUTTON, 0, kScreen);
    QsInputClose(w);
}

// The input messages a window's procedure saw.
int InputSeenBy(HWND w)
{
    int n = 0;
    for (const Seen& s : procRecord.seen)
        if (s.hwnd == w &&
            (s.message == WM_KEYDOWN || s.message == WM_KEYUP || s.message == WM_CHAR || s.message == WM_LBUTTONDOWN ||
             s.message == WM_LBUTTONUP || s.message == WM_MOUSEMOVE || s.message == WM_CLOSE))
            ++n;
    return n;
}

TEST_F(MessageBoxTest, TheOwnerIsDisabledWhileTheBoxIsUpAndEnabledAfterwards)
{
    HWND owner = Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(owner, nullptr);
    Pump();
    procRecord.seen.clear();
    // Input that waits for the owner when the box comes up goes too.
    Key(owner, 'F', 0x21, 0, 'f', true);
    owner->needsPaint = true;
    bool disabledMeanwhile = false;
    BoxRun run = RunBox(owner, MB_OK | MB_ICONERROR,
                        {[&](HWND) {
                             disabledMeanwhile = owner->disabled;
                             AllInputTo(owner);
                         },
                         [](HWND box) { Key(box, VK_RETURN, 0x1C, 0, '\r', true); }});
    EXPECT_TRUE(run.endedByInput);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_EQ(nullScript.lastBoxOwner, owner);
    EXPECT_EQ(InputSeenBy(owner), 0) << "input reached the disabled owner";
    ASSERT_TRUE(QsIsWindow(owner)) << "a close request reached the disabled owner";
    // Its other messages went on as Windows' modal loop lets them.
    EXPECT_FALSE(SeenOf(WM_PAINT).empty());

    // Afterwards: enabled and activated again, and its input reaches it.
    EXPECT_FALSE(owner->disabled);
    EXPECT_EQ(nullScript.calls.back().rfind("DestroyWindow " + std::to_string(kNullBoxNative), 0), 0u);
    EXPECT_TRUE(NullCalled("PlaceWindow 1 50,60 300x200 activate"));
    AllInputTo(owner);
    Pump();
    EXPECT_EQ(SeenOf(WM_KEYDOWN).size(), 1u);
    EXPECT_EQ(SeenOf(WM_CHAR).size(), 1u);
    EXPECT_EQ(SeenOf(WM_LBUTTONDOWN).size(), 1u);
    EXPECT_EQ(SeenOf(WM_CLOSE).size(), 1u);
    EXPECT_FALSE(QsIsWindow(owner)) << "the close request, through default processing";
}

TEST_F(MessageBoxTest, ABoxEndedWhileASecondIsUpGoesAndEnablesItsOwnerAtOnce)
{
    // The owner's box is up; a key typed in another window, dispatched by
    // that box's loop, brings up a second box, and the user ends the first
    // one meanwhile. Its loop is held up under the second's until that ends, but
    // the box goes at once and its owner takes input again, as with Windows'
    // EndDialog.
    HWND owner = Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND other = Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(other, nullptr);
    Pump();
    int secondResult = -1;
    procRecord.handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (hwnd == other && message == WM_KEYDOWN) {
            secondResult = MessageBoxA(nullptr, "Second", "Second", MB_OK);
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    };
    HWND first = nullptr, second = nullptr;
    // What the first box and its owner were once the first box had taken
    // Enter, while the second was still up.
    struct {
        bool looked = false;
        bool firstShown = true;
        bool firstHiddenByDriver = false;
        bool ownerDisabled = true;
        bool ownerActivated = false;
        bool secondShown = false;
    } meanwhile;
    nullScript.answerBoxes = false;
    nullScript.onMessageBox = [&](HWND box) {
        if (!first) {
            first = box;
            nullScript.events.push_back([&] { Key(other, 'S', 0x1F, 0, 's', true); });
        } else {
            second = box;
            nullScript.events.push_back([&] { Key(first, VK_RETURN, 0x1C, 0, '\r', true); });
        }
    };
    // The second box's loop waits once everything before it is handled.
    nullScript.onWait = [&](int) {
        if (!second || meanwhile.looked)
            return;
        meanwhile.looked = true;
        meanwhile.firstShown = first->visible;
        meanwhile.firstHiddenByDriver = NullCalled("ShowWindow " + std::to_string(kNullBoxNative) + " hide");
        meanwhile.ownerDisabled = owner->disabled;
        meanwhile.ownerActivated = NullCalled("PlaceWindow 1 50,60 300x200 activate");
        meanwhile.secondShown = second->visible;
        nullScript.events.push_back([&] { Key(second, VK_RETURN, 0x1C, 0, '\r', true); });
    };
    const int firstResult = MessageBoxA(owner, kText, "First", MB_OK);
    nullScript.onWait = nullptr;
    nullScript.onMessageBox = nullptr;

    ASSERT_TRUE(meanwhile.looked) << "the second box never waited for input";
    EXPECT_FALSE(meanwhile.firstShown) << "the ended box stayed shown under the second";
    EXPECT_TRUE(meanwhile.firstHiddenByDriver) << "the driver was not told to hide the ended box";
    EXPECT_FALSE(meanwhile.ownerDisabled) << "the ended box's owner stayed disabled under the second box";
    EXPECT_TRUE(meanwhile.ownerActivated) << "the ended box's owner did not get the activation back";
    EXPECT_TRUE(meanwhile.secondShown);
    // Both boxes answered and went; the owner is enabled, activated once.
    EXPECT_EQ(firstResult, IDOK);
    EXPECT_EQ(secondResult, IDOK);
    EXPECT_FALSE(owner->disabled);
    EXPECT_EQ(NullCountCalls("PlaceWindow 1 50,60 300x200 activate"), 1);
    EXPECT_TRUE(NullCalled("DestroyWindow " + std::to_string(kNullBoxNative)));
    EXPECT_TRUE(NullCalled("DestroyWindow " + std::to_string(kNullBoxNative + 1)));
}

TEST_F(MessageBoxTest, ABoxWithoutAnOwnerDisablesNothing)
{
    HWND other = Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(other, nullptr);
    Pump();
    procRecord.seen.clear();
    // The other window's input is dispatched by the box's loop, before Enter
    // ends the box.
    BoxRun run = RunBox(nullptr, MB_OK, {[other](HWND box) {
                            Key(other, 'F', 0x21, 0, 'f', true);
                            Key(box, VK_RETURN, 0x1C, 0, '\r', true);
                        }});
    EXPECT_TRUE(run.endedByInput);
    EXPECT_EQ(nullScript.lastBoxOwner, nullptr);
    EXPECT_FALSE(other->disabled);
    EXPECT_EQ(SeenOf(WM_KEYDOWN).size(), 1u);
    EXPECT_EQ(SeenOf(WM_CHAR).size(), 1u);
    EXPECT_FALSE(NullCalled("PlaceWindow")) << "nothing to give the activation back to";
}

TEST_F(MessageBoxTest, TheBoxIsADialogWindowCentredOnTheScreenThatGoesWithIt)
{
    const QsBoxLayout l = QsLayOutMessageBox(kText, MB_OK);
    BoxRun run = RunBox(nullptr, MB_OK, {[](HWND box) { Key(box, VK_RETURN, 0x1C, 0, '\r', true); }});
    EXPECT_TRUE(run.endedByInput);
    const int x = (nullScript.screen.width - l.width) / 2, y = (nullScript.screen.height - l.height) / 2;
    EXPECT_TRUE(NullCalled("CreateWindow Caption " + std::to_string(x) + "," + std::to_string(y) + " " +
                           std::to_string(l.width) + "x" + std::to_string(l.height)));
    EXPECT_TRUE(NullCalled("ShowWindow " + std::to_string(kNullBoxNative) + " show"));
    EXPECT_TRUE(qsCore.windows.empty()) << "the box's record stayed";
    EXPECT_EQ(nullScript.lastBoxText, kText);
    EXPECT_EQ(nullScript.lastBoxCaption, "Caption");
}

TEST_F(MessageBoxTest, ABoxWhoseWindowTheDriverRefusesAnswersZeroAndLeavesTheOwnerEnabled)
{
    HWND owner = Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(owner, nullptr);
    nullScript.refuseBoxes = true;
    EXPECT_EQ(MessageBoxA(owner, kText, "Caption", MB_OK), 0);
    EXPECT_FALSE(owner->disabled);
    EXPECT_FALSE(NullCalled("ShowWindow " + std::to_string(kNullBoxNative)));
    ASSERT_EQ(qsCore.windows.size(), 1u);
}

TEST_F(MessageBoxTest, AQuitPostedMeanwhileEndsTheBoxAndWaitsForTheProgramsLoop)
{
    BoxRun run = RunBox(nullptr, MB_OK, {[](HWND) { PostQuitMessage(3); }});
    EXPECT_TRUE(run.endedByInput);
    EXPECT_EQ(run.result, IDOK) << "cancelled, which a box with only OK answers as OK";
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(MessageBoxTest, TheLayoutFollowsTheMeasuredTextAndTheDriversScale)
{
    // At scale 1: four margins and the longest line across (the error mark
    // and its gap beside the text), never narrower than 260; a line's height
    // is the font's plus 2, the button the font's plus twice 6.
    const struct {
        const char* text;
        UINT type;
        int width;
        int lineHeight;
    } cases[] = {
        {"short", MB_OK, 260, kNullAscent + kNullDescent + 2},
        {kText, MB_OK, 4 * 16 + 38 * kNullCharWidth, kNullAscent + kNullDescent + 2},
        {kText, MB_OK | MB_ICONERROR, 4 * 16 + 32 + 14 + 38 * kNullCharWidth, kNullAscent + kNullDescent + 2},
        {"a\tb", MB_OK, 260, kNullAscent + kNullDescent + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        nullScript.boxScale = 1.0;
        const QsBoxLayout one = QsLayOutMessageBox(c.text, c.type);
        EXPECT_EQ(one.width, c.width);
        EXPECT_EQ(one.lineHeight, c.lineHeight);
        EXPECT_EQ(one.buttonHeight, kNullAscent + kNullDescent + 2 * 6);
        EXPECT_GE(one.height, one.buttonY + one.buttonHeight + 16);
        // Twice the scale: every size twice as large, the text's included.
        nullScript.boxScale = 2.0;
        const QsBoxLayout two = QsLayOutMessageBox(c.text, c.type);
        EXPECT_EQ(two.scale, 2.0);
        EXPECT_EQ(two.width, 2 * one.width);
        EXPECT_EQ(two.height, 2 * one.height);
        EXPECT_EQ(two.lineHeight, 2 * one.lineHeight);
        EXPECT_EQ(two.buttonWidth, 2 * one.buttonWidth);
        EXPECT_EQ(two.buttonHeight, 2 * one.buttonHeight);
        EXPECT_EQ(two.textX, 2 * one.textX);
        EXPECT_EQ(two.markSize, 2 * one.markSize);
    }
}

TEST_F(MessageBoxTest, TheBoxShowsTheProgramsTextLineByLine)
{
    // Painted once it is up; then Enter.
    RunBox(nullptr, MB_OK | MB_ICONERROR, {[](HWND) {}, [](HWND box) { Key(box, VK_RETURN, 0x1C, 0, '\r', true); }});
    std::vector<std::string> texts;
    int discs = 0;
    for (const QsBoxItem& item : nullScript.lastBoxPaint) {
        if (item.kind == kQsBoxText)
            texts.push_back(item.text);
        discs += item.kind == kQsBoxDisc;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"First line", "the second line, longer than the first", "OK"}));
    EXPECT_EQ(discs, 1) << "the error mark";
}

}  // namespace
