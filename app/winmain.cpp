// Entry point, main window and the message loop with its idle hook.
#include "app/app.h"
#include "app/view_state.h"
#include "render/render.h"

static const char kClassName[] = "OpenGL";
static const char kWindowTitle[] = "VARNIS & OSTREL - Quellspan";
static const char kNoticeText[] = " mouse: touch the window image for movement----- ";
static const char kNoticeCaption[] = "soft by Ostrel - quellspan@example.org ";
static const int kWindowX = 50;
static const int kWindowY = 50;
static const double kScreenFraction = 0.9;
static const int kIconResource = 101;

// Installs the redraw hook; requests made before the queue next runs empty
// coalesce into one frame.
void RequestRedraw(void)
{
    if (ViewState.idleFunc == nullptr) {
        ViewState.idleFunc = RedrawIdle;
    }
}

// Draws one frame from the idle step of the message loop. The hook takes
// itself out first unless frames are to follow one another (the start-up spin).
void RedrawIdle(void)
{
    if (ViewState.redrawContinue == 0) {
        ViewState.idleFunc = nullptr;
    }
    DrawFrame();
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow)
{
    (void)hPrevInstance;
    (void)lpCmdLine;

    WNDCLASSA wc;
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconA(hInstance, MAKEINTRESOURCEA(kIconResource));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = nullptr;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kClassName;
    RegisterClassA(&wc);

    MessageBoxA(nullptr, kNoticeText, kNoticeCaption, MB_OK);

    // Both sides come from the screen height: the window is square. The scene
    // set-up inside window creation reads them, so they are set first.
    ViewState.windowWidth = (int32_t)(GetSystemMetrics(SM_CYSCREEN) * kScreenFraction);
    ViewState.windowHeight = (int32_t)(GetSystemMetrics(SM_CYSCREEN) * kScreenFraction);

    HWND hwnd =
        CreateWindowExA(0, kClassName, kWindowTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, kWindowX,
                        kWindowY, ViewState.windowWidth, ViewState.windowHeight, nullptr, nullptr, hInstance, nullptr);
    // Without the window nothing would ever be shown or end the loop below:
    // say so and end.
    if (hwnd == nullptr) {
        MessageBoxA(nullptr, "CreateWindowExA failed", "Error", MB_OK | MB_ICONERROR);
        return 1;
    }

    ShowWindow(hwnd, nCmdShow);
    UpdateWindow(hwnd);

    MSG msg;
    msg.wParam = 0;
    for (;;) {
        // Frames are drawn only while no message waits; the peek leaves any
        // waiting message for GetMessageA.
        while (ViewState.idleFunc != nullptr) {
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
                break;
            }
            ViewState.idleFunc();
        }
        if (GetMessageA(&msg, nullptr, 0, 0) != 1) {
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return (int)msg.wParam;
}
