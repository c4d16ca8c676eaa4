// The process entry point on the desktop: picks the first driver that can
// reach its window system, starts the core on it and runs WinMain.
#include "platform/win32/win32_driver.h"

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
    std::string programName = "quellspan";
    if (argc > 0 && argv[0]) {
        const char* slash = std::strrchr(argv[0], '/');
        programName = slash ? slash + 1 : argv[0];
    }

    // A write to a dead connection must reach the driver's error handling
    // rather than kill the process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    const QsDriver* driver = nullptr;
    std::string reasons;
    for (int i = 0; i < qsDriverCount && !driver; ++i) {
        std::string reason;
        if (qsDrivers[i]->Open(programName.c_str(), &reason))
            driver = qsDrivers[i];
        else
            reasons += (reasons.empty() ? "" : "; ") + reason;
    }
    if (!driver) {
        // One line for all the window systems tried.
        std::fprintf(stderr, "%s: %s\n", programName.c_str(), reasons.c_str());
        return 1;
    }
    QsStartCore(driver);

    // The command line as Windows hands it over: the arguments after the
    // program name, separated by blanks.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }

    int result = WinMain(&programModule, nullptr, &commandLine[0], SW_SHOWDEFAULT);
    QsStopCore();
    driver->Close();
    return result;
}
