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

#include "tests/e2e/text_log_line.h"

typedef struct _PangoLayout PangoLayout;
typedef void (*pango_layout_set_text_fn)(PangoLayout*, const char*, int);

/* Appends one line, with zeros for the drawable and the position. */
static void LogLaidOutText(const char* text, int length)
{
    if (text == NULL)
        return;
    if (length < 0)
        length = (int)strlen(text);
    LogText(0, 0, 0, text, length);
}

void pango_layout_set_text(PangoLayout* layout, const char* text, int length)
{
    LogLaidOutText(text, length);
    ((pango_layout_set_text_fn)dlsym(RTLD_NEXT, "pango_layout_set_text"))(layout, text, length);
}
