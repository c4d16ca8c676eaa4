// The connection to the X server: opening, error handling, screen metrics and
// the end of the process.
#include "platform/x11/x11_platform.h"

#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

QsX11State qsX11;

// Ends the process when the connection to the server is lost. Xlib would exit
// after this handler anyway; we say why and leave at once, without running
// exit handlers that might talk to the dead connection again.
static int OnIoError(Display*)
{
    std::fprintf(stderr, "%s: lost the connection to X display \"%s\"\n", qsX11.programName.c_str(),
                 qsX11.displayName.c_str());
    std::fflush(stderr);
    _exit(1);
    return 0;
}

// Keeps going after a protocol error. The Win32 calls the program makes have
// their results ignored, so a failed request must not end the process the way
// Xlib's default handler does.
static int OnProtocolError(Display*, XErrorEvent*)
{
    return 0;
}

// Interns the atoms the layer uses, in one round trip.
static void InternAtoms(void)
{
    static const char* names[] = {"WM_PROTOCOLS",
                                  "WM_DELETE_WINDOW",
                                  "_NET_WM_PING",
                                  "_NET_WM_NAME",
                                  "_NET_WM_ICON",
                                  "_NET_WM_PID",
                                  "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_WINDOW_TYPE_DIALOG",
                                  "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_ACTIVE_WINDOW",
                                  "_NET_SUPPORTING_WM_CHECK",
                                  "UTF8_STRING"};
    Atom atoms[sizeof names / sizeof names[0]];
    XInternAtoms(qsX11.display, const_cast<char**>(names), sizeof names / sizeof names[0], False, atoms);
    qsX11.wmProtocols = atoms[0];
    qsX11.wmDeleteWindow = atoms[1];
    qsX11.netWmPing = atoms[2];
    qsX11.netWmName = atoms[3];
    qsX11.netWmIcon = atoms[4];
    qsX11.netWmPid = atoms[5];
    qsX11.netWmWindowType = atoms[6];
    qsX11.netWmWindowTypeDialog = atoms[7];
    qsX11.netWmWindowTypeNormal = atoms[8];
    qsX11.netActiveWindow = atoms[9];
    qsX11.netSupportingWmCheck = atoms[10];
    qsX11.utf8String = atoms[11];
}

bool QsX11OpenDisplay(const char* name)
{
    qsX11.displayName = XDisplayName(name);
    qsX11.display = XOpenDisplay(name);
    if (!qsX11.display)
        return false;
    XSetIOErrorHandler(OnIoError);
    XSetErrorHandler(OnProtocolError);
    qsX11.screen = DefaultScreen(qsX11.display);
    qsX11.root = RootWindow(qsX11.display, qsX11.screen);
    InternAtoms();
    return true;
}

void QsX11CloseDisplay(void)
{
    if (!qsX11.display)
        return;
    if (qsX11.current) {
        glXMakeCurrent(qsX11.display, None, nullptr);
        qsX11.current = nullptr;
    }
    for (QsWindow* w : qsX11.windows) {
        if (!w->destroyed)
            DestroyWindow(w);
        delete w;
    }
    qsX11.windows.clear();
    qsX11.classes.clear();
    qsX11.icons.clear();
    qsX11.posted.clear();
    qsX11.input.clear();
    qsX11.quitPending = false;
    qsX11.capture = nullptr;
    QsX11ForgetPixelFormats();
    if (qsX11.arrowCursor != None)
        XFreeCursor(qsX11.display, qsX11.arrowCursor);
    qsX11.arrowCursor = None;
    XCloseDisplay(qsX11.display);
    qsX11.display = nullptr;
}

int GetSystemMetrics(int index)
{
    // NOTE: X reports the whole screen; with several monitors joined into one
    // screen this is their union, where Windows would give the primary monitor.
    switch (index) {
    case SM_CXSCREEN:
        return DisplayWidth(qsX11.display, qsX11.screen);
    case SM_CYSCREEN:
        return DisplayHeight(qsX11.display, qsX11.screen);
    default:
        return 0;
    }
}

void ExitProcess(UINT exitCode)
{
    if (qsX11.display)
        XFlush(qsX11.display);
    std::exit(static_cast<int>(exitCode));
}
