// The mirror of the core's tree (win32_accessible.h) that the bridge reads:
// one node per object, made, updated and dropped as the core's windows come,
// change and go, and each change told through ATK's signals in a toolkit's
// order: a window is created, then activated, then the focus moves inside it.
#ifndef QUELLSPAN_PLATFORM_DESKTOP_ACCESSIBLE_MIRROR_H
#define QUELLSPAN_PLATFORM_DESKTOP_ACCESSIBLE_MIRROR_H

#include "platform/desktop/accessible_objects.h"

// The windows as the bridge was last told of them, in the core's order.
const QsMirrorNodes* QsMirroredWindows(void);
// Reads the core's tree and tells the application's listeners what changed.
void QsUpdateMirror(AtkObject* application);
// Lets go of every node, as the program ends.
void QsDropMirror(void);

#endif
