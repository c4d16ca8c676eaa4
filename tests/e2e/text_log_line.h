/* The text log's one writer, shared by the preloaded loggers: appends one
 * line, "drawable x y text", to the file named by QS_TEXT_LOG, with
 * backslash and line feed in the text escaped. */
#ifndef QUELLSPAN_TESTS_E2E_TEXT_LOG_LINE_H
#define QUELLSPAN_TESTS_E2E_TEXT_LOG_LINE_H

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void LogText(unsigned long drawable, int x, int y, const char* text, int length)
{
    const char* path = getenv("QS_TEXT_LOG");
    if (path == NULL || text == NULL || length < 0)
        return;
    char* line = malloc((size_t)length * 2 + 64);
    if (line == NULL)
        return;
    size_t n = (size_t)snprintf(line, 64, "%lu %d %d ", drawable, x, y);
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

#endif
