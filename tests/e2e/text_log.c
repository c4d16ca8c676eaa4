/* Preloaded into the program under test: records every string it draws with
 * Xlib (and Xft, if it uses that), one line per call, in the file named by
 * QS_TEXT_LOG: the drawable, the position and the text. The end-to-end tests
 * read a message box's text from it, since an X11 dialog keeps its text only
 * as pixels, and find where its OK button is labelled. Each call is passed on
 * unchanged to the real function. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tests/e2e/text_log_line.h"

/* Two-byte strings: the low bytes, which is all an ASCII text needs. */
static void LogText16(unsigned long drawable, int x, int y, const XChar2b* text, int length)
{
    if (text == NULL || length < 0)
        return;
    char* narrow = malloc((size_t)length + 1);
    if (narrow == NULL)
        return;
    for (int i = 0; i < length; ++i)
        narrow[i] = (char)text[i].byte2;
    LogText(drawable, x, y, narrow, length);
    free(narrow);
}

#define REAL(name) ((name##_fn)dlsym(RTLD_NEXT, #name))

typedef int (*XDrawString_fn)(Display*, Drawable, GC, int, int, const char*, int);
int XDrawString(Display* d, Drawable w, GC gc, int x, int y, const char* s, int n)
{
    LogText(w, x, y, s, n);
    return REAL(XDrawString)(d, w, gc, x, y, s, n);
}

typedef int (*XDrawImageString_fn)(Display*, Drawable, GC, int, int, const char*, int);
int XDrawImageString(Display* d, Drawable w, GC gc, int x, int y, const char* s, int n)
{
    LogText(w, x, y, s, n);
    return REAL(XDrawImageString)(d, w, gc, x, y, s, n);
}

typedef int (*XDrawString16_fn)(Display*, Drawable, GC, int, int, const XChar2b*, int);
int XDrawString16(Display* d, Drawable w, GC gc, int x, int y, const XChar2b* s, int n)
{
    LogText16(w, x, y, s, n);
    return REAL(XDrawString16)(d, w, gc, x, y, s, n);
}

typedef int (*XDrawImageString16_fn)(Display*, Drawable, GC, int, int, const XChar2b*, int);
int XDrawImageString16(Display* d, Drawable w, GC gc, int x, int y, const XChar2b* s, int n)
{
    LogText16(w, x, y, s, n);
    return REAL(XDrawImageString16)(d, w, gc, x, y, s, n);
}

typedef int (*XDrawText_fn)(Display*, Drawable, GC, int, int, XTextItem*, int);
int XDrawText(Display* d, Drawable w, GC gc, int x, int y, XTextItem* items, int n)
{
    for (int i = 0; items != NULL && i < n; ++i)
        LogText(w, x, y, items[i].chars, items[i].nchars);
    return REAL(XDrawText)(d, w, gc, x, y, items, n);
}

typedef void (*XmbDrawString_fn)(Display*, Drawable, XFontSet, GC, int, int, const char*, int);
void XmbDrawString(Display* d, Drawable w, XFontSet fs, GC gc, int x, int y, const char* s, int n)
{
    LogText(w, x, y, s, n);
    REAL(XmbDrawString)(d, w, fs, gc, x, y, s, n);
}

typedef void (*Xutf8DrawString_fn)(Display*, Drawable, XFontSet, GC, int, int, const char*, int);
void Xutf8DrawString(Display* d, Drawable w, XFontSet fs, GC gc, int x, int y, const char* s, int n)
{
    LogText(w, x, y, s, n);
    REAL(Xutf8DrawString)(d, w, fs, gc, x, y, s, n);
}

typedef void (*XmbDrawImageString_fn)(Display*, Drawable, XFontSet, GC, int, int, const char*, int);
void XmbDrawImageString(Display* d, Drawable w, XFontSet fs, GC gc, int x, int y, const char* s, int n)
{
    LogText(w, x, y, s, n);
    REAL(XmbDrawImageString)(d, w, fs, gc, x, y, s, n);
}

typedef void (*Xutf8DrawImageString_fn)(Display*, Drawable, XFontSet, GC, int, int, const char*, int);
void Xutf8DrawImageString(Display* d, Drawable w, XFontSet fs, GC gc, int x, int y, const char* s, int n)
{
    LogText(w, x, y, s, n);
    REAL(Xutf8DrawImageString)(d, w, fs, gc, x, y, s, n);
}

/* Xft takes its own types; only the text and the drawable matter here, and
 * the drawable is asked of Xft itself (XftDrawDrawable). The wrappers exist
 * only to log: when the program does not use Xft they are never called. */
typedef unsigned long (*XftDrawDrawable_fn)(void*);
static unsigned long XftDrawable(void* draw)
{
    XftDrawDrawable_fn real = REAL(XftDrawDrawable);
    return real != NULL && draw != NULL ? real(draw) : 0;
}

typedef void (*XftDrawString8_fn)(void*, const void*, void*, int, int, const unsigned char*, int);
void XftDrawString8(void* draw, const void* color, void* font, int x, int y, const unsigned char* s, int n)
{
    LogText(XftDrawable(draw), x, y, (const char*)s, n);
    XftDrawString8_fn real = REAL(XftDrawString8);
    if (real != NULL)
        real(draw, color, font, x, y, s, n);
}

typedef void (*XftDrawStringUtf8_fn)(void*, const void*, void*, int, int, const unsigned char*, int);
void XftDrawStringUtf8(void* draw, const void* color, void* font, int x, int y, const unsigned char* s, int n)
{
    LogText(XftDrawable(draw), x, y, (const char*)s, n);
    XftDrawStringUtf8_fn real = REAL(XftDrawStringUtf8);
    if (real != NULL)
        real(draw, color, font, x, y, s, n);
}
