// Looks a name up in an extension list as GL, GLX and EGL give them: names
// separated by single blanks. Shared by the X11 driver and the offscreen
// context of the tools.
#ifndef QUELLSPAN_PLATFORM_EXTENSION_LIST_H
#define QUELLSPAN_PLATFORM_EXTENSION_LIST_H

#include <cstring>

// True when the list names the extension as a whole word (a name that is
// only the start of another, like GLX_EXT_swap_control in
// GLX_EXT_swap_control_tear, does not count). A null list names nothing.
inline bool QsExtensionListHas(const char* list, const char* name)
{
    if (!list || !name || !*name)
        return false;
    const size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[length] == ' ' || p[length] == '\0';
        if (starts && ends)
            return true;
    }
    return false;
}

#endif
