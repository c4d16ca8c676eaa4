// Icon pixels for systems whose windows take the icon as pixel data rather
// than from an executable's resources (X11's _NET_WM_ICON).
//
// The table is written at build time by icon_gen from resources/icon.txt, the
// same picture the Windows resource script carries as icon 101.
#ifndef QUELLSPAN_RESOURCES_ICON_RESOURCE_H
#define QUELLSPAN_RESOURCES_ICON_RESOURCE_H

#include <stdint.h>

struct IconResource {
    int id;  // resource number, 101 for the window class icon
    int width;
    int height;
    const uint32_t* argb;  // width * height pixels, rows top to bottom, 0xAARRGGBB
};

extern const IconResource iconResources[];
extern const int iconResourceCount;

#endif
