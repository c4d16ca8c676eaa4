// The connection to the X server: opening, error handling, the primary
// monitor and the end of the process, with the driver's table.
#include "platform/x11/x11_platform.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>

#include <GL/glx.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/desktop/desktop_accessibility.h"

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

// Reports a protocol error that no caller expected, in one line, and keeps
// going: the Win32 calls the program makes have their results ignored, so a
// failed request must not end the process the way Xlib's default handler does.
static int OnProtocolError(Display* dpy, XErrorEvent* e)
{
    char error[128] = "";
    XGetErrorText(dpy, e->error_code, error, sizeof error);
    char number[16];
    std::snprintf(number, sizeof number, "%d", e->request_code);
    char request[64] = "";
    XGetErrorDatabaseText(dpy, "XRequest", number, "", request, sizeof request);
    std::fprintf(stderr, "%s: X error: %s; request %d.%d%s%s%s, resource 0x%lx\n", qsX11.programName.c_str(), error,
                 e->request_code, e->minor_code, request[0] ? " (" : "", request, request[0] ? ")" : "", e->resourceid);
    std::fflush(stderr);
    return 0;
}

// Collects the first error of the requests a caller expects may fail.
static int OnTrappedError(Display*, XErrorEvent* e)
{
    if (qsX11.trappedError == Success)
        qsX11.trappedError = e->error_code;
    return 0;
}

void QsX11TrapErrors(void)
{
    // Errors of earlier requests still reach the report first.
    XSync(qsX11.display, False);
    qsX11.trappedError = Success;
    qsX11.previousErrorHandler = XSetErrorHandler(OnTrappedError);
}

int QsX11ReleaseErrors(void)
{
    XSync(qsX11.display, False);
    XSetErrorHandler(qsX11.previousErrorHandler);
    qsX11.previousErrorHandler = nullptr;
    return qsX11.trappedError;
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
                                  "_NET_SUPPORTED",
                                  "_NET_FRAME_EXTENTS",
                                  "_NET_REQUEST_FRAME_EXTENTS",
                                  "UTF8_STRING",
                                  "RESOURCE_MANAGER"};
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
    qsX11.netSupported = atoms[11];
    qsX11.netFrameExtents = atoms[12];
    qsX11.netRequestFrameExtents = atoms[13];
    qsX11.utf8String = atoms[14];
    qsX11.resourceManager = atoms[15];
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
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(qsX11.display, True, &detectable);
    qsX11.detectableRepeat = detectable == True;
    // Keys held since before the start are down: their repeats are no presses.
    char keys[32];
    XQueryKeymap(qsX11.display, keys);
    QsX11SetKeysDown(keys);
    QsX11LoadModifiers();
    QsX11UpdatePrimaryMonitor();
    QsStartCore(&qsX11Driver);
    return true;
}

void QsX11CloseDisplay(void)
{
    if (!qsX11.display)
        return;
    QsA11yStop();
    QsStopCore();
    QsX11ForgetPixelFormats();
    QsX11ForgetBoxFont();
    if (qsX11.arrowCursor != None)
        XFreeCursor(qsX11.display, qsX11.arrowCursor);
    qsX11.arrowCursor = None;
    XCloseDisplay(qsX11.display);
    qsX11.display = nullptr;
}

// The primary monitor as RandR 1.5 lists it, when it lists more than one
// (the first one when none is marked primary).
static bool RandrPrimary(QsRect* out)
{
    int eventBase, errorBase, major = 0, minor = 0;
    if (!XRRQueryExtension(qsX11.display, &eventBase, &errorBase) || !XRRQueryVersion(qsX11.display, &major, &minor) ||
        major < 1 || (major == 1 && minor < 5))
        return false;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(qsX11.display, qsX11.root, True, &count);
    bool found = monitors && count > 1;
    if (found) {
        const XRRMonitorInfo* chosen = &monitors[0];
        for (int i = 0; i < count; ++i)
            if (monitors[i].primary) {
                chosen = &monitors[i];
                break;
            }
        *out = {chosen->x, chosen->y, chosen->width, chosen->height};
    }
    if (monitors)
        XRRFreeMonitors(monitors);
    return found;
}

// Xinerama's first head, which stands for the primary monitor.
static bool XineramaPrimary(QsRect* out)
{
    int eventBase, errorBase;
    if (!XineramaQueryExtension(qsX11.display, &eventBase, &errorBase) || !XineramaIsActive(qsX11.display))
        return false;
    int count = 0;
    XineramaScreenInfo* heads = XineramaQueryScreens(qsX11.display, &count);
    bool found = heads && count > 0;
    if (found)
        *out = {heads[0].x_org, heads[0].y_org, heads[0].width, heads[0].height};
    if (heads)
        XFree(heads);
    return found;
}

const QsRect& QsX11UpdatePrimaryMonitor(void)
{
    // NOTE: X joins all monitors into one screen; Windows' screen metrics and
    // screen coordinates belong to the primary monitor alone.
    QsRect r;
    if (!RandrPrimary(&r) && !XineramaPrimary(&r))
        r = {0, 0, DisplayWidth(qsX11.display, qsX11.screen), DisplayHeight(qsX11.display, qsX11.screen)};
    qsX11.primary = r;
    return qsX11.primary;
}

POINT QsX11ScreenPoint(int rootX, int rootY)
{
    // Screen coordinates start at the primary monitor's corner, as on Windows.
    return POINT{rootX - qsX11.primary.x, rootY - qsX11.primary.y};
}

// The driver's ScreenRect: the primary monitor, looked up again.
static QsRect ScreenRect(void)
{
    return QsX11UpdatePrimaryMonitor();
}

// The address of the accessibility bus the display announces on its root
// window (AT_SPI_BUS, set by the bus's launcher), or empty.
static std::string AnnouncedBusAddress(void)
{
    // Where no launcher ever named the atom, no window has the property.
    Atom atom = XInternAtom(qsX11.display, "AT_SPI_BUS", True);
    if (atom == None)
        return "";
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string address;
    if (XGetWindowProperty(qsX11.display, qsX11.root, atom, 0, 1024, False, XA_STRING, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_STRING && format == 8 && data)
        address.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    return address;
}

// The driver's Open: the display DISPLAY names.
static bool Open(const char* programName, std::string* reason)
{
    qsX11.programName = programName;
    if (QsX11OpenDisplay(nullptr)) {
        QsA11yStart(programName, AnnouncedBusAddress());
        return true;
    }
    if (qsX11.displayName.empty())
        *reason = "cannot open an X display: DISPLAY is not set";
    else
        *reason = "cannot open X display \"" + qsX11.displayName + "\"";
    return false;
}

// The driver's ExitProcess: what was written reaches the server first.
[[noreturn]] static void EndProcess(UINT exitCode)
{
    if (qsX11.display)
        XFlush(qsX11.display);
    std::exit(static_cast<int>(exitCode));
}

const QsDriver qsX11Driver = {
    "x11",
    Open,
    QsX11CloseDisplay,
    ScreenRect,
    QsX11CreateWindow,
    QsX11ShowWindow,
    QsX11PlaceWindow,
    QsX11DestroyWindow,
    QsX11SetCapture,
    QsX11PumpEvents,
    QsX11WaitEvents,
    QsX11BoxScale,
    QsX11MeasureText,
    QsX11PaintBox,
    QsX11LoadPixelFormats,
    QsX11SetPixelFormat,
    QsX11RealizePalette,
    QsX11CreateContext,
    QsX11MakeCurrent,
    QsX11DeleteContext,
    QsX11SwapBuffers,
    QsX11GetProcAddress,
    EndProcess,
};
