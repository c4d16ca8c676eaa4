// Input through the core: key messages and their lParam, system keys with
// Alt, characters from TranslateMessage, the default processing chains
// (Alt+F4, the close request), mouse buttons and capture.
#include "tests/core/core_fixture.h"

namespace {

using InputTest = CoreTest;

const POINT kScreen = {0, 0};

// Scan codes of the keys used here (a PC keyboard's set 1).
const unsigned kScanF = 0x21, kScanJ = 0x24, kScanAlt = 0x38, kScanF4 = 0x3E, kScanF10 = 0x44, kScanControl = 0x1D;

// One key event as a driver reports it.
struct KeyEvent {
    bool press;
    WPARAM vk;
    unsigned scanCode;
    int modifiers;
    unsigned char character;
    bool repeated = false;  // a held key's repeat
};

// Reports each batch of key events, then lets the program take, translate
// and dispatch what the batch made (a batch is what waits together while
// the program draws); gives the key and character messages it saw, with
// their lParams.
std::vector<Seen> Batches(HWND w, const std::vector<std::vector<KeyEvent>>& batches)
{
    DWORD time = 100;
    for (const std::vector<KeyEvent>& batch : batches) {
        for (const KeyEvent& e : batch)
            QsInputKey(w, e.press, e.repeated, e.vk, e.scanCode, e.modifiers, e.character, ++time, kScreen);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    std::vector<Seen> out;
    for (const Seen& s : procRecord.seen)
        if (s.message >= WM_KEYDOWN && s.message <= WM_SYSCHAR)
            out.push_back(s);
    return out;
}

// Reports the key events as one batch; gives the key and character messages
// the procedure saw.
std::vector<std::pair<UINT, WPARAM>> Stroke(HWND w, const std::vector<KeyEvent>& events)
{
    std::vector<std::pair<UINT, WPARAM>> out;
    for (const Seen& s : Batches(w, {events}))
        out.emplace_back(s.message, s.wParam);
    return out;
}

struct StrokeCase {
    const char* name;
    std::vector<KeyEvent> events;
    std::vector<std::pair<UINT, WPARAM>> messages;
};

const int kAlt = kQsModAlt, kCtrl = kQsModControl, kShift = kQsModShift;

TEST_F(InputTest, KeyMessagesComeInWindowsOrder)
{
    const std::vector<StrokeCase> cases = {
        {"plain",
         {{true, 'F', kScanF, 0, 'f'}, {false, 'F', kScanF, 0, 0}},
         {{WM_KEYDOWN, 'F'}, {WM_CHAR, 'f'}, {WM_KEYUP, 'F'}}},
        {"shifted",
         {{true, 'F', kScanF, kShift, 'F'}, {false, 'F', kScanF, kShift, 0}},
         {{WM_KEYDOWN, 'F'}, {WM_CHAR, 'F'}, {WM_KEYUP, 'F'}}},
        // Alt alone goes up as a system key (it would open the menu).
        {"Alt alone",
         {{true, VK_MENU, kScanAlt, kAlt, 0}, {false, VK_MENU, kScanAlt, kAlt, 0}},
         {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYUP, VK_MENU}}},
        // Alt after another key goes up as a plain key.
        {"Alt+F",
         {{true, VK_MENU, kScanAlt, kAlt, 0},
          {true, 'F', kScanF, kAlt, 'f'},
          {false, 'F', kScanF, kAlt, 0},
          {false, VK_MENU, kScanAlt, kAlt, 0}},
         {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'F'}, {WM_SYSCHAR, 'f'}, {WM_SYSKEYUP, 'F'}, {WM_KEYUP, VK_MENU}}},
        // A key let go after Alt is a plain key-up.
        {"Alt let go first",
         {{true, VK_MENU, kScanAlt, kAlt, 0},
          {true, 'F', kScanF, kAlt, 'f'},
          {false, VK_MENU, kScanAlt, kAlt, 0},
          {false, 'F', kScanF, 0, 0}},
         {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'F'}, {WM_SYSCHAR, 'f'}, {WM_KEYUP, VK_MENU}, {WM_KEYUP, 'F'}}},
        // F10 is a system key of its own.
        {"F10",
         {{true, VK_F10, kScanF10, 0, 0}, {false, VK_F10, kScanF10, 0, 0}},
         {{WM_SYSKEYDOWN, VK_F10}, {WM_SYSKEYUP, VK_F10}}},
        // Ctrl+Alt is no system key, and its characters (AltGr's) are plain ones.
        {"Ctrl+Alt",
         {{true, VK_CONTROL, kScanControl, kCtrl, 0},
          {true, VK_MENU, kScanAlt, kCtrl | kAlt, 0},
          {true, 'J', kScanJ, kCtrl | kAlt, 0xEF},
          {false, 'J', kScanJ, kCtrl | kAlt, 0},
          {false, VK_MENU, kScanAlt, kCtrl | kAlt, 0},
          {false, VK_CONTROL, kScanControl, kCtrl, 0}},
         {{WM_KEYDOWN, VK_CONTROL},
          {WM_KEYDOWN, VK_MENU},
          {WM_KEYDOWN, 'J'},
          {WM_CHAR, 0xEF},
          {WM_KEYUP, 'J'},
          {WM_KEYUP, VK_MENU},
          {WM_KEYUP, VK_CONTROL}}},
    };
    for (const StrokeCase& c : cases) {
        StartNullDriver();
        SetUp();
        HWND w = Create();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(Stroke(w, c.events), c.messages) << c.name;
    }
}

TEST_F(InputTest, KeyLParamHoldsWindowsFieldsInItsLow32Bits)
{
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    const struct {
        KeyEvent event;
        UINT message;
        LPARAM lParam;
    } cases[] = {
        {{true, 'F', kScanF, 0, 'f'}, WM_KEYDOWN, 0x00210001},
        {{false, 'F', kScanF, 0, 0}, WM_KEYUP, static_cast<LPARAM>(0xC0210001u)},
        {{true, 'F', kScanF, kAlt, 'f'}, WM_SYSKEYDOWN, 0x20210001},
        {{false, 'F', kScanF, kAlt, 0}, WM_SYSKEYUP, static_cast<LPARAM>(0xE0210001u)},
        {{true, VK_F4, kScanF4, kAlt | kCtrl, 0}, WM_KEYDOWN, 0x003E0001},
        {{true, VK_F10, kScanF10, 0, 0}, WM_SYSKEYDOWN, 0x00440001},
        // The right Alt's code follows 0xE0: an extended key.
        {{true, VK_MENU, kQsScanExtended | kScanAlt, kAlt, 0}, WM_SYSKEYDOWN, 0x21380001},
    };
    for (const auto& c : cases) {
        QsInputKey(w, c.event.press, c.event.repeated, c.event.vk, c.event.scanCode, c.event.modifiers,
                   c.event.character, 1, kScreen);
        MSG msg;
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, c.message);
        EXPECT_EQ(msg.wParam, c.event.vk);
        EXPECT_EQ(msg.lParam, c.lParam) << std::hex << msg.lParam;
    }
}

TEST_F(InputTest, KeysWaitingTogetherEachTranslateToTheirOwnCharacter)
{
    // While the program draws, typed keys queue up before any is translated:
    // Shift+f then f (alike in every field but the character) must still
    // give F then f.
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    QsInputKey(w, true, false, 'F', kScanF, kShift, 'F', 500, kScreen);
    QsInputKey(w, true, false, 'F', kScanF, 0, 'f', 500, kScreen);
    QsInputKey(w, true, false, 'J', kScanJ, 0, 'j', 501, kScreen);
    std::vector<MSG> keyDowns;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        keyDowns.push_back(msg);
    ASSERT_EQ(keyDowns.size(), 3u);
    for (const MSG& m : keyDowns)
        EXPECT_EQ(TranslateMessage(&m), TRUE);
    std::vector<WPARAM> characters;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        characters.push_back(msg.wParam);
    EXPECT_EQ(characters, (std::vector<WPARAM>{'F', 'f', 'j'}));
    // A key without a character, and messages that are no key-downs, give none.
    QsInputKey(w, true, false, VK_F4, kScanF4, 0, 0, 502, kScreen);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(TranslateMessage(&msg), FALSE);
    msg.message = WM_KEYUP;
    EXPECT_EQ(TranslateMessage(&msg), FALSE);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(InputTest, AHeldKeyRepeatsWithItsPreviousStateAndTypesAgain)
{
    const KeyEvent press = {true, 'F', kScanF, 0, 'f'};
    const KeyEvent repeat = {true, 'F', kScanF, 0, 'f', true};
    const KeyEvent release = {false, 'F', kScanF, 0, 0};
    const KeyEvent altPress = {true, VK_MENU, kScanAlt, kAlt, 0};
    const KeyEvent altRepeat = {true, VK_MENU, kScanAlt, kAlt, 0, true};
    const KeyEvent altRelease = {false, VK_MENU, kScanAlt, kAlt, 0};
    struct Expected {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const struct {
        const char* name;
        std::vector<std::vector<KeyEvent>> batches;
        std::vector<Expected> messages;
    } cases[] = {
        // Taken one by one: each repeat is a key-down with bit 30 set and a
        // count of 1, and types its character again (WM_CHAR has its lParam).
        {"taken one by one",
         {{press}, {repeat}, {repeat}, {release}},
         {{WM_KEYDOWN, 'F', 0x00210001},
          {WM_CHAR, 'f', 0x00210001},
          {WM_KEYDOWN, 'F', 0x40210001},
          {WM_CHAR, 'f', 0x40210001},
          {WM_KEYDOWN, 'F', 0x40210001},
          {WM_CHAR, 'f', 0x40210001},
          {WM_KEYUP, 'F', static_cast<LPARAM>(0xC0210001u)}}},
        // Repeats waiting together are one message whose count says how
        // many; the first press stays a message of its own.
        {"waiting together",
         {{press, repeat, repeat, repeat}, {release}},
         {{WM_KEYDOWN, 'F', 0x00210001},
          {WM_CHAR, 'f', 0x00210001},
          {WM_KEYDOWN, 'F', 0x40210003},
          {WM_CHAR, 'f', 0x40210003},
          {WM_KEYUP, 'F', static_cast<LPARAM>(0xC0210001u)}}},
        // Alt held alone repeats as a system key and still goes up as one.
        {"Alt held alone",
         {{altPress}, {altRepeat}, {altRelease}},
         {{WM_SYSKEYDOWN, VK_MENU, 0x20380001},
          {WM_SYSKEYDOWN, VK_MENU, 0x60380001},
          {WM_SYSKEYUP, VK_MENU, static_cast<LPARAM>(0xE0380001u)}}},
    };
    for (const auto& c : cases) {
        StartNullDriver();
        SetUp();
        HWND w = Create();
        ASSERT_NE(w, nullptr);
        const std::vector<Seen> seen = Batches(w, c.batches);
        ASSERT_EQ(seen.size(), c.messages.size()) << c.name;
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].message, c.messages[i].message) << c.name << ", message " << i;
            EXPECT_EQ(seen[i].wParam, c.messages[i].wParam) << c.name << ", message " << i;
            EXPECT_EQ(seen[i].lParam, c.messages[i].lParam)
                << c.name << ", message " << i << ": " << std::hex << seen[i].lParam;
        }
    }
}

TEST_F(InputTest, RepeatsMergeOnlyWithTheSameRepeatAtTheEndOfTheQueue)
{
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    // A mouse move between two repeats, another key's repeat, and a repeat
    // with Alt held each keep a message of their own.
    QsInputKey(w, true, true, 'F', kScanF, 0, 'f', 1, kScreen);
    QsInputMotion(w, 5, 5, 0, 2, kScreen);
    QsInputKey(w, true, true, 'F', kScanF, 0, 'f', 3, kScreen);
    QsInputKey(w, true, true, 'J', kScanJ, 0, 'j', 4, kScreen);
    QsInputKey(w, true, true, 'J', kScanJ, kAlt, 'j', 5, kScreen);
    QsInputKey(w, true, true, 'J', kScanJ, kAlt, 'j', 6, kScreen);
    std::vector<std::pair<UINT, LPARAM>> messages;
    std::vector<WPARAM> characters;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR)
            characters.push_back(msg.wParam);
        else
            messages.emplace_back(msg.message, msg.message == WM_MOUSEMOVE ? 0 : msg.lParam);
        TranslateMessage(&msg);
    }
    EXPECT_EQ(messages, (std::vector<std::pair<UINT, LPARAM>>{{WM_KEYDOWN, 0x40210001},
                                                              {WM_MOUSEMOVE, 0},
                                                              {WM_KEYDOWN, 0x40210001},
                                                              {WM_KEYDOWN, 0x40240001},
                                                              {WM_SYSKEYDOWN, 0x60240002}}));
    EXPECT_EQ(characters, (std::vector<WPARAM>{'f', 'f', 'j', 'j'}));
}

TEST_F(InputTest, AltF4ClosesTheWindowThroughNestedDefaultProcessing)
{
    procRecord.handler = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    };
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    procRecord.seen.clear();
    Stroke(w, {{true, VK_MENU, kScanAlt, kAlt, 0}, {true, VK_F4, kScanF4, kAlt, 0}});
    // Each step is sent from inside the default processing of the one before.
    std::vector<Seen> chain;
    for (const Seen& s : procRecord.seen)
        if (s.message == WM_SYSKEYDOWN || s.message == WM_SYSCOMMAND || s.message == WM_CLOSE ||
            s.message == WM_DESTROY)
            chain.push_back(s);
    ASSERT_EQ(chain.size(), 5u);  // Alt, F4, then the close
    EXPECT_EQ(chain[0].wParam, static_cast<WPARAM>(VK_MENU));
    EXPECT_EQ(chain[1].message, static_cast<UINT>(WM_SYSKEYDOWN));
    EXPECT_EQ(chain[1].wParam, static_cast<WPARAM>(VK_F4));
    EXPECT_EQ(chain[2].message, static_cast<UINT>(WM_SYSCOMMAND));
    EXPECT_EQ(chain[2].wParam, static_cast<WPARAM>(SC_CLOSE));
    EXPECT_EQ(chain[3].message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(chain[4].message, static_cast<UINT>(WM_DESTROY));
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(chain[static_cast<size_t>(i)].depth, i);
    EXPECT_EQ(DestroyWindow(w), FALSE);
}

TEST_F(InputTest, TheChainStopsWhereTheProgramHandlesAStepItself)
{
    // F4 without Alt, Ctrl+Alt+F4, or a program that keeps WM_CLOSE or
    // WM_SYSCOMMAND to itself: the window stays.
    const struct {
        const char* name;
        int modifiers;
        UINT kept;  // the message the program does not pass on; 0: none
        bool closes;
    } cases[] = {
        {"Alt+F4", kAlt, 0, true},
        {"F4", 0, 0, false},
        {"Ctrl+Alt+F4", kAlt | kCtrl, 0, false},
        {"WM_SYSCOMMAND kept", kAlt, WM_SYSCOMMAND, false},
        {"WM_CLOSE kept", kAlt, WM_CLOSE, false},
    };
    for (const auto& c : cases) {
        StartNullDriver();
        SetUp();
        UINT kept = c.kept;
        procRecord.handler = [kept](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            return message == kept ? 0 : DefWindowProcA(hwnd, message, wParam, lParam);
        };
        HWND w = Create();
        ASSERT_NE(w, nullptr);
        Stroke(w, {{true, VK_F4, kScanF4, c.modifiers, 0}});
        EXPECT_EQ(QsIsWindow(w), !c.closes) << c.name;
    }
}

TEST_F(InputTest, TheCloseRequestDestroysTheWindowThroughDefaultProcessing)
{
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    QsInputClose(w);
    Pump();
    EXPECT_EQ(SeenMessages(), (std::vector<UINT>{WM_CREATE, WM_SIZE, WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(QsIsWindow(w));
}

TEST_F(InputTest, OnlyTheLeftButtonMakesMessagesWithSignedClientCoordinates)
{
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    QsInputButton(w, 1, true, 5, 5, 0, 1, kScreen);
    QsInputButton(w, 0, true, 10, 20, MK_SHIFT, 2, POINT{60, 80});
    QsInputButton(w, 2, true, 5, 5, MK_LBUTTON, 3, kScreen);
    QsInputButton(w, 0, false, -40, -30, MK_LBUTTON | MK_SHIFT, 4, POINT{10, 30});
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(MK_LBUTTON | MK_SHIFT));
    EXPECT_EQ(msg.lParam, MAKELPARAM(10, 20));
    EXPECT_EQ(msg.pt.x, 60);
    EXPECT_EQ(msg.pt.y, 80);
    EXPECT_EQ(msg.time, 2u);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_LBUTTONUP));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(MK_SHIFT));
    EXPECT_EQ(PointX(msg.lParam), -40);
    EXPECT_EQ(PointY(msg.lParam), -30);
    EXPECT_EQ(msg.lParam, static_cast<LPARAM>(0xFFE2FFD8u));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(InputTest, CaptureIsTheDriversToGiveAndGoesWithTheWindow)
{
    HWND a = Create();
    HWND b = Create();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    nullScript.calls.clear();
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(SetCapture(b), a);
    EXPECT_EQ(ReleaseCapture(), TRUE);
    EXPECT_EQ(ReleaseCapture(), TRUE);
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(nullScript.calls,
              (std::vector<std::string>{"SetCapture 1", "SetCapture 2", "SetCapture none", "SetCapture 1"}));
    // Destroying the captured window gives the pointer back before WM_DESTROY.
    bool capturedInDestroy = true;
    procRecord.handler = [&capturedInDestroy](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_DESTROY)
            capturedInDestroy = SetCapture(hwnd) != nullptr;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    };
    DestroyWindow(a);
    EXPECT_FALSE(capturedInDestroy);
    // Taken again from inside WM_DESTROY, it is given back once more.
    EXPECT_EQ(SetCapture(b), nullptr);
    EXPECT_EQ(nullScript.calls.back(), "SetCapture 2");
    EXPECT_EQ(SetCapture(a), b) << "a dead window takes nothing";
}

}  // namespace
