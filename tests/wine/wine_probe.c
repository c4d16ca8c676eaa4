/* A small Win32 console program that the Wine smoke test runs beside the
 * viewer, in the same prefix, to see and drive it through the window system
 * rather than through X: find windows by caption, read a message box's text,
 * press its OK button, post characters and mouse messages.
 *
 *   wine_probe wait-box CAPTION MS     print the text of the box; 1 on time-out
 *   wine_probe exists TITLE            0 if a top-level window has the title
 *   wine_probe wait-window TITLE MS    print "x y width height" of the shown
 *                                      window's client area in screen pixels
 *   wine_probe press-ok CAPTION        press the box's OK button
 *   wine_probe press CAPTION ID        press the dialog's button ID, if it
 *                                      has that button and it is enabled
 *   wine_probe close TITLE             ask the window to close (close box)
 *   wine_probe wait-gone CAPTION MS    wait until no box has the caption
 *   wine_probe char TITLE CODE         send the character CODE
 *   wine_probe drag TITLE X Y [X Y]... left button down at the first point,
 *                                      moves, button up at the last point
 *   wine_probe accessible TITLE        print what Active Accessibility says of
 *                                      the window's client area and of each
 *                                      of its controls: role, name, default
 *                                      action
 * Characters and mouse messages are sent, not posted: the probe returns only
 * once the window procedure has handled each of them (see Deliver).
 * Exit code 0 on success, 1 if the window is not there (or, for wait-gone,
 * still there), 2 on bad usage, 3 if the window did not take a message. */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <oleacc.h>

/* The static control that holds a message box's text. */
enum { kBoxTextId = 0xFFFF };
/* Message boxes have the dialog class. */
static const char kDialogClass[] = "#32770";

/* Polls for a top-level window until it exists and, if asked, is visible. */
static HWND WaitFor(const char* className, const char* title, DWORD ms, BOOL visible)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND h = FindWindowA(className, title);
        if (h != NULL && (!visible || IsWindowVisible(h)))
            return h;
        if (GetTickCount() - start >= ms)
            return NULL;
        Sleep(20);
    }
}

/* How long the window procedure may take to handle one sent message. */
enum { kHandleMs = 10000 };

/* Sends a message and waits until the window procedure has handled it;
 * FALSE if it did not within the limit (or the window's thread hangs).
 * NOTE: a sent message is handled inside the receiver's GetMessage, which
 * then goes on waiting for a posted one, whereas input arrives posted and
 * lets the message loop run on to its idle step (where the viewer draws).
 * The WM_NULL posted after it does that. */
static BOOL Deliver(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(h, message, wParam, lParam, SMTO_ABORTIFHUNG, kHandleMs, &result) == 0)
        return FALSE;
    PostMessageA(h, WM_NULL, 0, 0);
    return TRUE;
}

/* Sends a mouse message with the point packed as Win32 packs it. */
static BOOL SendMouse(HWND h, UINT message, WPARAM keys, int x, int y)
{
    LPARAM point = (LPARAM)(((DWORD)(WORD)(SHORT)y << 16) | (DWORD)(WORD)(SHORT)x);
    return Deliver(h, message, keys, point);
}

/* IAccessible's interface id, as Microsoft documents it. NOTE: mingw-w64's
 * import library gives IID_IAccessible another value. */
static const IID kIAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

/* Prints a string the accessibility interface hands out, as UTF-8 in
 * quotes, and frees it; (none) for a null one. */
static void PrintBstr(BSTR s)
{
    if (s == NULL) {
        printf("(none)");
        return;
    }
    char text[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, text, sizeof text, NULL, NULL);
    printf("\"%s\"", n > 0 ? text : "");
    SysFreeString(s);
}

/* Prints one object of an accessible tree: role, name and default action. */
static void PrintAccessible(IAccessible* acc, VARIANT child, int depth)
{
    printf("%*s", 2 * depth, "");
    VARIANT role;
    VariantInit(&role);
    char roleText[128] = "?";
    if (acc->lpVtbl->get_accRole(acc, child, &role) == S_OK && role.vt == VT_I4)
        GetRoleTextA((DWORD)role.lVal, roleText, sizeof roleText);
    printf("%s ", roleText);
    BSTR name = NULL;
    acc->lpVtbl->get_accName(acc, child, &name);
    PrintBstr(name);
    BSTR action = NULL;
    if (acc->lpVtbl->get_accDefaultAction(acc, child, &action) == S_OK && action != NULL) {
        printf(" action=");
        PrintBstr(action);
    }
    printf("\n");
}

/* Prints the client object of one window: the top-level window's, or one
 * of its controls'. */
static BOOL PrintClientObject(HWND h, int depth)
{
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    IAccessible* client = NULL;
    if (AccessibleObjectFromWindow(h, (DWORD)OBJID_CLIENT, &kIAccessible, (void**)&client) != S_OK)
        return FALSE;
    PrintAccessible(client, self, depth);
    client->lpVtbl->Release(client);
    return TRUE;
}

/* Prints each control of a window (a box's text and button). */
static BOOL CALLBACK PrintControl(HWND h, LPARAM)
{
    PrintClientObject(h, 1);
    return TRUE;
}

/* Prints the window's client object, then its controls'. */
static int PrintAccessibleWindow(HWND h)
{
    if (!PrintClientObject(h, 0))
        return 3;
    EnumChildWindows(h, PrintControl, 0);
    return 0;
}

int main(int argc, char** argv)
{
    /* The text goes out byte for byte: no CR before LF. */
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc < 3)
        return 2;
    const char* command = argv[1];
    const char* title = argv[2];

    if (strcmp(command, "wait-box") == 0 && argc == 4) {
        HWND box = WaitFor(kDialogClass, title, (DWORD)atoi(argv[3]), TRUE);
        if (box == NULL)
            return 1;
        char text[4096];
        UINT n = GetDlgItemTextA(box, kBoxTextId, text, sizeof text);
        fwrite(text, 1, n, stdout);
        return 0;
    }
    if (strcmp(command, "exists") == 0 && argc == 3) {
        return FindWindowA(NULL, title) != NULL ? 0 : 1;
    }
    if (strcmp(command, "wait-window") == 0 && argc == 4) {
        HWND h = WaitFor(NULL, title, (DWORD)atoi(argv[3]), TRUE);
        if (h == NULL)
            return 1;
        RECT r;
        POINT origin = {0, 0};
        GetClientRect(h, &r);
        ClientToScreen(h, &origin);
        printf("%ld %ld %ld %ld\n", origin.x, origin.y, r.right - r.left, r.bottom - r.top);
        return 0;
    }
    if (strcmp(command, "press-ok") == 0 && argc == 3) {
        HWND box = FindWindowA(kDialogClass, title);
        if (box == NULL)
            return 1;
        return PostMessageA(box, WM_COMMAND, IDOK, 0) ? 0 : 3;
    }
    if (strcmp(command, "press") == 0 && argc == 4) {
        HWND dialog = FindWindowA(kDialogClass, title);
        int id = atoi(argv[3]);
        HWND button = dialog != NULL ? GetDlgItem(dialog, id) : NULL;
        if (button == NULL || !IsWindowVisible(button) || !IsWindowEnabled(button))
            return 1;
        /* What a click on the button sends its dialog. */
        return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button) ? 0 : 3;
    }
    if (strcmp(command, "close") == 0 && argc == 3) {
        HWND h = FindWindowA(NULL, title);
        if (h == NULL)
            return 1;
        return PostMessageA(h, WM_CLOSE, 0, 0) ? 0 : 3;
    }
    if (strcmp(command, "wait-gone") == 0 && argc == 4) {
        DWORD start = GetTickCount();
        while (FindWindowA(kDialogClass, title) != NULL) {
            if (GetTickCount() - start >= (DWORD)atoi(argv[3]))
                return 1;
            Sleep(20);
        }
        return 0;
    }
    if (strcmp(command, "char") == 0 && argc == 4) {
        HWND h = FindWindowA(NULL, title);
        if (h == NULL)
            return 1;
        return Deliver(h, WM_CHAR, (WPARAM)atoi(argv[3]), 1) ? 0 : 3;
    }
    if (strcmp(command, "drag") == 0 && argc >= 5 && (argc - 3) % 2 == 0) {
        HWND h = FindWindowA(NULL, title);
        if (h == NULL)
            return 1;
        int points = (argc - 3) / 2;
        BOOL ok = SendMouse(h, WM_LBUTTONDOWN, MK_LBUTTON, atoi(argv[3]), atoi(argv[4]));
        for (int i = 0; ok && i < points; ++i) {
            Sleep(30);
            ok = SendMouse(h, WM_MOUSEMOVE, MK_LBUTTON, atoi(argv[3 + 2 * i]), atoi(argv[4 + 2 * i]));
        }
        /* The button goes up in any case, as the hand lets go. */
        ok = SendMouse(h, WM_LBUTTONUP, 0, atoi(argv[argc - 2]), atoi(argv[argc - 1])) && ok;
        return ok ? 0 : 3;
    }
    if (strcmp(command, "accessible") == 0 && argc == 3) {
        HWND h = FindWindowA(NULL, title);
        if (h == NULL)
            return 1;
        CoInitialize(NULL);
        int result = PrintAccessibleWindow(h);
        CoUninitialize();
        return result;
    }
    return 2;
}
