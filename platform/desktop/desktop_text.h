// Text on the Linux desktop, for both of its drivers (X11 and Wayland): the
// program's strings are ANSI (Windows-1252 read as Latin-1, as the program
// only uses Latin-1's letters), while window names, toplevel titles and
// pango all take UTF-8.
#ifndef QUELLSPAN_PLATFORM_DESKTOP_DESKTOP_TEXT_H
#define QUELLSPAN_PLATFORM_DESKTOP_DESKTOP_TEXT_H

#include <string>

// The UTF-8 form of a Latin-1 string: each byte is the code point of the
// same number.
std::string QsLatin1ToUtf8(const std::string& latin1);

// The message box's font, as both drivers draw it: fontconfig's default
// sans-serif family at this size in points (a box of scale 1 is at 96 DPI).
const char* const kQsBoxFontFamily = "Sans";
const double kQsBoxFontPoints = 10.0;

#endif
