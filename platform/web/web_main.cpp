// The process on the page: main() runs WinMain, and the end of the process
// leaves a plain message where the window was.
#include "platform/web/web_platform.h"

// The one module this process has; its address is the instance handle.
struct QsModule {
    int unused;
};
static QsModule programModule;

int GetSystemMetrics(int index)
{
    // NOTE: the page is the screen: its size in CSS pixels.
    switch (index) {
    case SM_CXSCREEN: return QsWebScreenWidth();
    case SM_CYSCREEN: return QsWebScreenHeight();
    default: return 0;
    }
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    // Modal for the whole page: the program waits here, the page shows the
    // box, and nothing else on the page takes input until it is closed.
    QsWebMessageBox(text ? text : "", caption ? caption : "Error", type);
    return IDOK;
}

void ExitProcess(UINT exitCode)
{
    QsWebEndProcess((int)exitCode);
}

int main(void)
{
    char commandLine[] = "";
    const int result = WinMain(&programModule, nullptr, commandLine, SW_SHOWDEFAULT);
    QsWebEndProcess(result);
}
