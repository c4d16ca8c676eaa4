/* Preloaded into the program under test: a stand-in for a GLX driver that
 * offers swap control, where the display's own (Mesa's llvmpipe on Xvfb)
 * offers none. glXQueryExtensionsString gains the names in
 * QS_GLX_EXTRA_EXTENSIONS; glXSwapIntervalEXT and glXSwapIntervalMESA, looked
 * up through glXGetProcAddress(ARB), record each call as one line in the file
 * named by QS_SWAP_LOG instead of setting anything:
 *   glXSwapIntervalEXT DRAWABLE INTERVAL CURRENT
 *   glXSwapIntervalMESA INTERVAL CURRENT
 * where CURRENT is 1 if a context was current at the call. Everything else
 * is passed on to the real functions. */
#define _GNU_SOURCE
#include <GL/glx.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void LogLine(const char* line)
{
    const char* path = getenv("QS_SWAP_LOG");
    if (path == NULL)
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, line, strlen(line));
    (void)ignored;
    close(fd);
}

static void RecordIntervalExt(Display* display, GLXDrawable drawable, int interval)
{
    (void)display;
    char line[128];
    snprintf(line, sizeof line, "glXSwapIntervalEXT %lu %d %d\n", (unsigned long)drawable, interval,
             glXGetCurrentContext() != NULL);
    LogLine(line);
}

static int RecordIntervalMesa(unsigned int interval)
{
    char line[128];
    snprintf(line, sizeof line, "glXSwapIntervalMESA %u %d\n", interval, glXGetCurrentContext() != NULL);
    LogLine(line);
    return 0;
}

const char* glXQueryExtensionsString(Display* display, int screen)
{
    static char combined[16384];
    const char* (*real)(Display*, int) = (const char* (*)(Display*, int))dlsym(RTLD_NEXT, "glXQueryExtensionsString");
    const char* own = real != NULL ? real(display, screen) : NULL;
    const char* extra = getenv("QS_GLX_EXTRA_EXTENSIONS");
    if (extra == NULL || *extra == '\0')
        return own;
    snprintf(combined, sizeof combined, "%s%s%s", own != NULL ? own : "", own != NULL ? " " : "", extra);
    return combined;
}

/* The stand-ins for the two swap-interval names, or null. */
static __GLXextFuncPtr StandIn(const GLubyte* name)
{
    if (name == NULL)
        return NULL;
    if (strcmp((const char*)name, "glXSwapIntervalEXT") == 0)
        return (__GLXextFuncPtr)RecordIntervalExt;
    if (strcmp((const char*)name, "glXSwapIntervalMESA") == 0)
        return (__GLXextFuncPtr)RecordIntervalMesa;
    return NULL;
}

__GLXextFuncPtr glXGetProcAddressARB(const GLubyte* name)
{
    __GLXextFuncPtr standIn = StandIn(name);
    if (standIn != NULL)
        return standIn;
    __GLXextFuncPtr (*real)(const GLubyte*) =
        (__GLXextFuncPtr(*)(const GLubyte*))dlsym(RTLD_NEXT, "glXGetProcAddressARB");
    return real != NULL ? real(name) : NULL;
}

__GLXextFuncPtr glXGetProcAddress(const GLubyte* name)
{
    __GLXextFuncPtr standIn = StandIn(name);
    if (standIn != NULL)
        return standIn;
    __GLXextFuncPtr (*real)(const GLubyte*) = (__GLXextFuncPtr(*)(const GLubyte*))dlsym(RTLD_NEXT, "glXGetProcAddress");
    return real != NULL ? real(name) : NULL;
}
