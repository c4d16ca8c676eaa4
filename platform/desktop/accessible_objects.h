// The ATK side of what a screen reader is told (desktop_accessibility.h):
// a GObject type for each kind of object of the core's tree (windows,
// texts, buttons, pictures), each with the ATK interfaces that kind has; the
// application above them; and the AtkUtil that hands the application to
// atk-bridge and carries the bridge's event listeners.
#ifndef QUELLSPAN_PLATFORM_DESKTOP_ACCESSIBLE_OBJECTS_H
#define QUELLSPAN_PLATFORM_DESKTOP_ACCESSIBLE_OBJECTS_H

// Before GLib's headers, which define TRUE and FALSE only where nothing has.
#include "platform/win32/win32_accessible.h"

#include <atk/atk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// No index in a window: the object is the window itself.
const size_t kQsWholeWindow = static_cast<size_t>(-1);

// One object of the core's tree as the bridge was last told of it, and the
// ATK object that stands for it.
struct QsMirrorNode {
    AtkObject* atk = nullptr;
    uint64_t window = 0;            // its window's serial
    size_t index = kQsWholeWindow;  // which child of its window
    QsAccessible seen = {};
    std::vector<std::unique_ptr<QsMirrorNode>> children;
};
using QsMirrorNodes = std::vector<std::unique_ptr<QsMirrorNode>>;

// A new ATK object of the kind the node's role has, standing for the node.
AtkObject* QsNewAtkObject(QsMirrorNode* node);
// Parts the object from its node: whoever still holds it finds it defunct.
void QsPartAtkObject(AtkObject* object);
// Makes the application, the root whose children are the windows given, and
// the AtkUtil that hands it to the bridge.
AtkObject* QsNewAtkApplication(const std::string& name, const QsMirrorNodes* windows);
// Counts the times the bridge began to listen to ATK's signals after
// listening to none (0: it never has). NOTE: the bridge hooks no signal
// until it learns that a screen reader listens, which it asks the registry
// only once it has been taken in by it, through the main loop: whatever was
// said before is lost, and must be said again once this changes.
uint64_t QsAtkHearing(void);

#endif
