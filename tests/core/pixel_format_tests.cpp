// Device contexts, pixel formats, palettes and rendering contexts over the
// core: how a format is chosen from the driver's list, a format set once,
// descriptions, the screen's context, and the context bookkeeping.
#include "tests/core/core_fixture.h"

#include <cstring>

namespace {

using PixelFormatTest = CoreTest;

// A format with these flags alone is single-buffered, so it fails a request that insists on double
// buffering; kDouble adds the missing flag.
const DWORD kWindowGl = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
const DWORD kDouble = kWindowGl | PFD_DOUBLEBUFFER;

// The request the program makes: double-buffered RGBA for windows and
// OpenGL, 8 colour bits, 16 depth bits.
PIXELFORMATDESCRIPTOR ProgramRequest()
{
    // Zeroing matters to the choice: stencil and alpha bits stay 0, which is what the "none is
    // asked for" cases rest on.
    PIXELFORMATDESCRIPTOR want = {};
    want.nSize = sizeof want;
    want.nVersion = 1;
    want.dwFlags = kDouble;
    want.iPixelType = PFD_TYPE_RGBA;
    want.cColorBits = 8;
    want.cDepthBits = 16;
    return want;
}

// A format with a trait that counts against it.
QsPixelFormat With(QsPixelFormat f, int samples, bool slow, bool unusualDepth)
{
    // These three sit beside the descriptor, so a case can mark a format down while its flags and
    // bit counts stay as NullFormat made them.
    f.samples = samples;
    f.slow = slow;
    f.unusualDepth = unusualDepth;
    return f;
}

struct ChoiceCase {
    const char* name;
    std::vector<QsPixelFormat> formats;
    int chosen;  // 1-based, 0: none qualifies
};

// Each case is a list and the 1-based index that should win. Where a drawback is tested, the
// marked format comes first and is as good or better in colour and depth, so neither list order
// nor size can explain an answer of 2. In the depth case, 32 and 24 bits count alike beyond 16, so
// the earlier of the two, index 2, wins.
TEST_F(PixelFormatTest, TheChoiceTakesWhatTheRequestInsistsOnThenTheFewestDrawbacks)
{
    const std::vector<ChoiceCase> cases = {
        {"none at all", {}, 0},
        {"single-buffered only", {NullFormat(kWindowGl, 24, 24)}, 0},
        {"no OpenGL", {NullFormat(PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER, 24, 24)}, 0},
        {"the one that qualifies", {NullFormat(kWindowGl, 24, 24), NullFormat(kDouble, 24, 24)}, 2},
        {"the deeper depth buffer, up to 24 bits",
         {NullFormat(kDouble, 24, 16), NullFormat(kDouble, 24, 32), NullFormat(kDouble, 24, 24)},
         2},
        {"no stencil where none is asked for", {NullFormat(kDouble, 24, 24, 8), NullFormat(kDouble, 24, 24, 0)}, 2},
        {"no alpha where none is asked for", {NullFormat(kDouble, 24, 24, 0, 8), NullFormat(kDouble, 16, 16)}, 2},
        {"enough depth before more colour", {NullFormat(kDouble, 32, 8), NullFormat(kDouble, 16, 16)}, 2},
        {"not the translucent one",
         {With(NullFormat(kDouble, 32, 24), 0, false, true), NullFormat(kDouble, 16, 16)},
         2},
        {"not the slow one", {With(NullFormat(kDouble, 24, 24), 0, true, false), NullFormat(kDouble, 16, 16)}, 2},
        {"not the multisampled one",
         {With(NullFormat(kDouble, 24, 24), 4, false, false), NullFormat(kDouble, 16, 16)},
         2},
        {"the first of equals", {NullFormat(kDouble, 24, 24), NullFormat(kDouble, 24, 24)}, 1},
    };
    for (const ChoiceCase& c : cases) {
        // The core keeps the list once it has read it, so each case sets up again and puts its
        // formats in place before the first call that reads them.
        SetUp();
        nullScript.formats = c.formats;
        HWND w = Create();
        ASSERT_NE(w, nullptr);
        PIXELFORMATDESCRIPTOR want = ProgramRequest();
        // The case's name is printed on failure, since every case reports from this same line.
        EXPECT_EQ(ChoosePixelFormat(GetDC(w), &want), c.chosen) << c.name;
    }
}

TEST_F(PixelFormatTest, DontCareFlagsAndOtherPixelTypes)
{
    QsPixelFormat index = NullFormat(kDouble, 8, 16);
    // NullFormat describes RGBA, so the pixel type is changed afterwards to get a colour-index
    // format.
    index.descriptor.iPixelType = PFD_TYPE_COLORINDEX;
    nullScript.formats = {NullFormat(kWindowGl, 24, 24), index};
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    PIXELFORMATDESCRIPTOR want = ProgramRequest();
    EXPECT_EQ(ChoosePixelFormat(GetDC(w), &want), 0);
    // The flag is added while the double-buffer bit is still set, and it overrides that bit:
    // single-buffered format 1 now qualifies. Format 2 is still out because its pixel type
    // differs.
    want.dwFlags |= 0x40000000;  // double buffering: either will do
    EXPECT_EQ(ChoosePixelFormat(GetDC(w), &want), 1);
    // Rebuilding the request drops the don't-care flag, so format 2 is picked for its pixel type
    // and its double buffering together.
    want = ProgramRequest();
    want.iPixelType = PFD_TYPE_COLORINDEX;
    EXPECT_EQ(ChoosePixelFormat(GetDC(w), &want), 2);
    EXPECT_EQ(ChoosePixelFormat(GetDC(w), nullptr), 0);
    EXPECT_EQ(ChoosePixelFormat(nullptr, &want), 0);
}

// Format indexes run from 1 to the length of the list, and 0 from GetPixelFormat means none is
// set. A window's first successful SetPixelFormat fixes its format.
TEST_F(PixelFormatTest, AWindowTakesOneFormatOnce)
{
    nullScript.formats = {NullFormat(kDouble, 24, 24), NullFormat(kDouble, 16, 16)};
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    HDC hdc = GetDC(w);
    PIXELFORMATDESCRIPTOR want = ProgramRequest();
    EXPECT_EQ(GetPixelFormat(hdc), 0);
    // With two formats in the list, 0 and 3 are the nearest indexes outside it on either side.
    EXPECT_EQ(SetPixelFormat(hdc, 0, &want), FALSE);
    EXPECT_EQ(SetPixelFormat(hdc, 3, &want), FALSE);
    EXPECT_EQ(SetPixelFormat(hdc, 1, &want), TRUE);
    EXPECT_EQ(GetPixelFormat(hdc), 1);
    // The same format again changes nothing and succeeds; another one fails.
    EXPECT_EQ(SetPixelFormat(hdc, 1, &want), TRUE);
    EXPECT_EQ(SetPixelFormat(hdc, 2, &want), FALSE);
    EXPECT_EQ(GetPixelFormat(hdc), 1);
    // Five calls were made above, but the two out of range, the repeat and the change to format 2
    // are settled in the core, so one line reaches the log.
    EXPECT_EQ(NullCountCalls("SetPixelFormat"), 1) << "the driver is told once";
    EXPECT_EQ(NullCountCalls("LoadPixelFormats"), 1) << "the list is read once";

    // A format the driver cannot give the window is not set.
    HWND refused = Create();
    // A second window is needed here: the first has its format already, so its calls would be
    // answered before the driver could refuse.
    nullScript.refuseFormat = true;
    EXPECT_EQ(SetPixelFormat(GetDC(refused), 1, &want), FALSE);
    EXPECT_EQ(GetPixelFormat(GetDC(refused)), 0);
}

TEST_F(PixelFormatTest, DescriptionsCopyNoMoreThanTheCallerHasRoomFor)
{
    nullScript.formats = {NullFormat(kDouble, 24, 24), NullFormat(kDouble, 16, 16)};
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    HDC hdc = GetDC(w);
    PIXELFORMATDESCRIPTOR d;
    // The fill pattern shows which bytes the call wrote.
    std::memset(&d, 0xAB, sizeof d);
    // The result is the number of formats, not the index asked for; the call for format 1 below
    // also gives 2.
    EXPECT_EQ(DescribePixelFormat(hdc, 2, sizeof d, &d), 2);
    EXPECT_EQ(d.nSize, 40);
    EXPECT_EQ(d.cColorBits, 16);
    EXPECT_EQ(d.cDepthBits, 16);
    // Room for nSize and nVersion only: the rest stays as it was.
    std::memset(&d, 0xAB, sizeof d);
    EXPECT_EQ(DescribePixelFormat(hdc, 1, 4, &d), 2);
    // nSize gives the full size of the structure, 40, even though just 4 bytes were copied.
    EXPECT_EQ(d.nSize, 40);
    EXPECT_EQ(d.nVersion, 1);
    EXPECT_EQ(d.dwFlags, 0xABABABABu);
    EXPECT_EQ(DescribePixelFormat(hdc, 0, sizeof d, &d), 0);
    EXPECT_EQ(DescribePixelFormat(hdc, 3, sizeof d, &d), 0);
    // Without a structure to fill, the call still answers with the count.
    EXPECT_EQ(DescribePixelFormat(hdc, 1, sizeof d, nullptr), 2);
    EXPECT_EQ(DescribePixelFormat(nullptr, 1, sizeof d, &d), 0);
}

TEST_F(PixelFormatTest, TheScreensContextDescribesAndChoosesButTakesNoFormat)
{
    nullScript.formats = {NullFormat(kDouble, 24, 24)};
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(WindowFromDC(screen), nullptr);
    PIXELFORMATDESCRIPTOR want = ProgramRequest();
    EXPECT_EQ(ChoosePixelFormat(screen, &want), 1);
    EXPECT_EQ(DescribePixelFormat(screen, 1, 0, nullptr), 1);
    // Format 1 is valid and was just chosen, so the refusal comes from the context being the
    // screen's.
    EXPECT_EQ(SetPixelFormat(screen, 1, &want), FALSE);
    EXPECT_EQ(wglCreateContext(screen), nullptr);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

    HWND w = Create();
    EXPECT_EQ(WindowFromDC(GetDC(w)), w);
    EXPECT_EQ(GetDC(w), GetDC(w)) << "one context per window, as with CS_OWNDC";
    DestroyWindow(w);
    // The handle is stale by now, and the core answers null for it.
    EXPECT_EQ(GetDC(w), nullptr);
}

// The null driver numbers program windows and contexts from one counter. The windows a, b and c
// take 1, 2 and 3 and the context takes 4, which is where the numbers in the expected log lines
// come from; creating another window earlier would shift them.
TEST_F(PixelFormatTest, ContextsFollowTheFormatAndGoWithTheirWindow)
{
    nullScript.formats = {NullFormat(kDouble, 24, 24), NullFormat(kDouble, 16, 16)};
    HWND a = Create();
    HWND b = Create();
    HWND c = Create();
    PIXELFORMATDESCRIPTOR want = ProgramRequest();
    EXPECT_EQ(wglCreateContext(GetDC(a)), nullptr) << "no format yet";
    SetPixelFormat(GetDC(a), 1, &want);
    SetPixelFormat(GetDC(b), 1, &want);
    SetPixelFormat(GetDC(c), 2, &want);
    EXPECT_EQ(wglGetProcAddress("wglSwapIntervalEXT"), nullptr) << "nothing without a current context";
    HGLRC context = wglCreateContext(GetDC(a));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(wglMakeCurrent(GetDC(c), context), FALSE) << "another format";
    EXPECT_EQ(wglMakeCurrent(GetDC(b), context), TRUE) << "any window of its format";
    EXPECT_EQ(wglMakeCurrent(GetDC(a), context), TRUE);
    EXPECT_NE(wglGetProcAddress("wglSwapIntervalEXT"), nullptr);
    EXPECT_EQ(SwapBuffers(GetDC(a)), TRUE);
    EXPECT_EQ(SwapBuffers(GetDC(nullptr)), FALSE);

    // Destroying the window it is current on leaves no context current.
    nullScript.calls.clear();
    DestroyWindow(a);
    // The whole log is compared, so the order counts too: the context is released before its
    // window goes.
    EXPECT_EQ(nullScript.calls, (std::vector<std::string>{"MakeCurrent none", "DestroyWindow 1"}));
    EXPECT_EQ(wglGetProcAddress("wglSwapIntervalEXT"), nullptr);
    EXPECT_EQ(SwapBuffers(GetDC(a)), FALSE);
    // The context outlives window a and can move to b, which has the same format, 1.
    EXPECT_EQ(wglMakeCurrent(GetDC(b), context), TRUE);
    nullScript.calls.clear();
    EXPECT_EQ(wglDeleteContext(context), TRUE);
    // Deleting a context that is current releases it first.
    EXPECT_EQ(nullScript.calls, (std::vector<std::string>{"MakeCurrent none", "DeleteContext 4"}));
    EXPECT_EQ(wglDeleteContext(nullptr), FALSE);

    // Refusals of the driver come back as failures.
    nullScript.refuseContext = true;
    EXPECT_EQ(wglCreateContext(GetDC(b)), nullptr);
    nullScript.refuseContext = false;
    // Creation has to work again before this refusal can be tested, as it needs a context to make
    // current.
    nullScript.refuseMakeCurrent = true;
    HGLRC other = wglCreateContext(GetDC(b));
    EXPECT_EQ(wglMakeCurrent(GetDC(b), other), FALSE);
    // A failed wglMakeCurrent leaves no context current, so no function is offered.
    EXPECT_EQ(wglGetProcAddress("wglSwapIntervalEXT"), nullptr);
    wglDeleteContext(other);
}

TEST_F(PixelFormatTest, PaletteCallsKeepTheRecordAndTheDriverRealizesIt)
{
    HWND w = Create();
    HDC hdc = GetDC(w);
    // LOGPALETTE already holds one entry, so room for three more makes four.
    std::vector<unsigned char> storage(sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY));
    LOGPALETTE* record = reinterpret_cast<LOGPALETTE*>(storage.data());
    record->palVersion = 0x300;
    record->palNumEntries = 4;
    // Red steps through 0, 85, 170 and 255, so the last entry checks that the full byte range
    // survives.
    for (int i = 0; i < 4; ++i)
        record->palPalEntry[i] = {static_cast<BYTE>(i * 85), 0, 0, 0};
    HPALETTE palette = CreatePalette(record);
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->entries.size(), 4u);
    EXPECT_EQ(palette->entries[3].peRed, 255);
    EXPECT_EQ(RealizePalette(hdc), 0u) << "none selected";
    // SelectPalette returns the palette selected before: none the first time, then the palette
    // itself.
    EXPECT_EQ(SelectPalette(hdc, palette, FALSE), nullptr);
    EXPECT_EQ(SelectPalette(hdc, palette, FALSE), palette);
    nullScript.realized = 4;
    EXPECT_EQ(RealizePalette(hdc), 4u);
    // Window 1 was given all 4 entries, and the driver's own count came back as the result.
    EXPECT_EQ(nullScript.calls.back(), "RealizePalette 1 4");
    EXPECT_EQ(UnrealizeObject(palette), TRUE);
    EXPECT_EQ(UnrealizeObject(nullptr), FALSE);
    // The record is reused with a count of 0, and an empty palette is refused.
    record->palNumEntries = 0;
    EXPECT_EQ(CreatePalette(record), nullptr);
}

}  // namespace
