/* Preloaded into the program under test on Wayland: records every text it
 * lays out with pango, one line per call, in the file named by QS_TEXT_LOG,
 * in the format of the X11 logger ("drawable x y text", here with zeros),
 * since a Wayland dialog keeps its text only as pixels. Each call is passed
 * on unchanged to the real function. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef struct _PangoLayout PangoLayout;
typedef void (*pango_layout_set_text_fn)(PangoLayout*, const char*, int);

/* Appends one line with backslash and line feed in the text escaped. */
static void LogText(const char* text, int length)
{
    const char* path = getenv("QS_TEXT_LOG");
    if (path == NULL || text == NULL)
        return;
    if (length < 0)
        length = (int)strlen(text);
    char* line = malloc((size_t)length * 2 + 16);
    if (line == NULL)
        return;
    size_t n = (size_t)snprintf(line, 16, "0 0 0 ");
    for (int i = 0; i < length; ++i) {
        if (text[i] == '\\')
            line[n++] = '\\', line[n++] = '\\';
        else if (text[i] == '\n')
            line[n++] = '\\', line[n++] = 'n';
        else
            line[n++] = text[i];
    }
    line[n++] = '\n';
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t ignored = write(fd, line, n);
        (void)ignored;
        close(fd);
    }
    free(line);
}

void pango_layout_set_text(PangoLayout* layout, const char* text, int length)
{
    LogText(text, length);
    ((pango_layout_set_text_fn)dlsym(RTLD_NEXT, "pango_layout_set_text"))(layout, text, length);
}
