// The process on the page: main() starts the core on the web driver and runs
// WinMain; the end of the process leaves a plain message where the window was.
#include "platform/web/web_platform.h"

// The one module this process has; its address is the instance handle.
struct QsModule {
    int unused;
};
static QsModule programModule;

int main(void)
{
    QsStartCore(qsDrivers[0]);
    char commandLine[] = "";
    const int result = WinMain(&programModule, nullptr, commandLine, SW_SHOWDEFAULT);
    QsWebEndProcess(result);
}
