// The process entry point on X11: opens the display and runs WinMain.
#include "platform/x11/x11_platform.h"

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

// The one module this process has; its address is the instance handle.
struct QsModule {
    int unused;
};
static QsModule programModule;

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // NOTE: Mesa's software renderer allocates and frees megabytes in every
    // frame. By default glibc hands the top of the heap back to the kernel
    // after each frame and faults the same pages in again, zeroed, for the
    // next one, which doubled the frame time here. Keep freed memory in the
    // heap instead.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
#endif
    if (argc > 0 && argv[0]) {
        const char* slash = std::strrchr(argv[0], '/');
        qsX11.programName = slash ? slash + 1 : argv[0];
    }

    // A write to a dead server connection must reach the I/O error handler
    // rather than kill the process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    if (!QsX11OpenDisplay(nullptr)) {
        if (qsX11.displayName.empty())
            std::fprintf(stderr, "%s: cannot open an X display: DISPLAY is not set\n", qsX11.programName.c_str());
        else
            std::fprintf(stderr, "%s: cannot open X display \"%s\"\n", qsX11.programName.c_str(),
                         qsX11.displayName.c_str());
        return 1;
    }

    // The command line as Windows hands it over: the arguments after the
    // program name, separated by blanks.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }

    int result = WinMain(&programModule, nullptr, &commandLine[0], SW_SHOWDEFAULT);
    QsX11CloseDisplay();
    return result;
}
