// The core's tree carried to AT-SPI through ATK and atk-bridge
// (desktop_accessibility.h). One ATK object stands for each object of the
// tree: a kind of GObject for each kind (windows, texts, buttons, pictures)
// with the ATK interfaces that kind has, and the application above them all,
// which the AtkUtil's get_root hands to the bridge. The tree is read again
// from the core before the bridge runs, and what changed goes out as ATK's
// signals (children added and removed, names, focus, activation).
#include "platform/desktop_accessibility.h"
// Before GLib's headers, which define TRUE and FALSE only where nothing has.
#include "platform/win32/win32_accessible.h"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <dbus/dbus.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/desktop_text.h"

namespace {

// The well-known name the accessibility bus's launcher holds on the session bus.
const char kBusLauncherName[] = "org.a11y.Bus";
// How long the check for that name may take on a session bus that hangs.
const int kSessionBusTimeoutMs = 1000;
// What the bridge reports as the toolkit's name.
const char kToolkitName[] = "Quellspan";
// No index in a window: the object is the window itself.
const size_t kWholeWindow = static_cast<size_t>(-1);

struct Node;

// The instance of every ATK object of ours: the object and the node of the
// tree it stands for (null once that has gone).
struct QsAtkObject {
    AtkObject parent;
    Node* node;
};
struct QsAtkObjectClass {
    AtkObjectClass parent;
};

// One object of the tree as the bridge was last told of it.
struct Node {
    AtkObject* atk = nullptr;
    HWND window = nullptr;
    size_t index = kWholeWindow;  // which child of its window
    QsAccessible seen = {};
    std::vector<std::unique_ptr<Node>> children;
};

// An event listener the bridge added: an emission hook on one signal.
struct Listener {
    guint signal;
    gulong hook;
};

// The whole state of the accessibility side.
struct A11yState {
    bool on = false;
    std::string programName;
    AtkObject* application = nullptr;
    std::vector<std::unique_ptr<Node>> windows;  // in the core's order
    GMainContext* context = nullptr;
    std::vector<GPollFD> polled;  // what the current wait polls for the context
    size_t firstPolled = 0;       // their place in the driver's descriptors
    gint priority = 0;
    bool waiting = false;  // between PrepareWait and FinishWait
    std::map<guint, Listener> listeners;
    guint nextListener = 1;
};
A11yState a11y;

// ---------------------------------------------------------------------------
// The objects' GObject types.
// ---------------------------------------------------------------------------
gpointer objectParentClass = nullptr;

Node* NodeOf(gpointer object)
{
    return reinterpret_cast<QsAtkObject*>(object)->node;
}

// The window's top-left client corner on the screen, as the core knows it.
void ClientOrigin(HWND hwnd, int* x, int* y)
{
    *x = hwnd->x + hwnd->frameLeft;
    *y = hwnd->y + hwnd->frameTop;
}

// AtkObject: how many children a window has (its parts have none).
gint GetChildCount(AtkObject* object)
{
    Node* node = NodeOf(object);
    return node ? static_cast<gint>(node->children.size()) : 0;
}

AtkObject* RefChild(AtkObject* object, gint i)
{
    Node* node = NodeOf(object);
    if (!node || i < 0 || static_cast<size_t>(i) >= node->children.size())
        return nullptr;
    return ATK_OBJECT(g_object_ref(node->children[static_cast<size_t>(i)]->atk));
}

gint GetIndexInParent(AtkObject* object)
{
    Node* node = NodeOf(object);
    if (!node)
        return -1;
    if (node->index != kWholeWindow)
        return static_cast<gint>(node->index);
    for (size_t i = 0; i < a11y.windows.size(); ++i)
        if (a11y.windows[i].get() == node)
            return static_cast<gint>(i);
    return -1;
}

// The states of an object, from what the core says of it.
AtkStateSet* RefStateSet(AtkObject* object)
{
    AtkStateSet* set = ATK_OBJECT_CLASS(objectParentClass)->ref_state_set(object);
    Node* node = NodeOf(object);
    if (!node) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    const QsAccessible& a = node->seen;
    for (AtkStateType s : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING})
        atk_state_set_add_state(set, s);
    if (a.focusable)
        atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    if (a.focused)
        atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    if (a.active)
        atk_state_set_add_state(set, ATK_STATE_ACTIVE);
    if (a.modal)
        atk_state_set_add_state(set, ATK_STATE_MODAL);
    if (a.role == kQsRoleLabel && a.text.find('\n') != std::string::npos)
        atk_state_set_add_state(set, ATK_STATE_MULTI_LINE);
    if (a.role == kQsRoleImage)
        atk_state_set_add_state(set, ATK_STATE_READ_ONLY);
    return set;
}

void ObjectClassInit(gpointer klass, gpointer)
{
    objectParentClass = g_type_class_peek_parent(klass);
    AtkObjectClass* c = ATK_OBJECT_CLASS(klass);
    c->get_n_children = GetChildCount;
    c->ref_child = RefChild;
    c->get_index_in_parent = GetIndexInParent;
    c->ref_state_set = RefStateSet;
}

// AtkComponent: where an object is, on the screen or in its window.
void GetExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coordType)
{
    *x = *y = *width = *height = 0;
    Node* node = NodeOf(component);
    if (!node || !QsIsWindow(node->window))
        return;
    const QsRect& r = node->seen.bounds;
    int originX = 0, originY = 0;
    if (coordType == ATK_XY_SCREEN)
        ClientOrigin(node->window, &originX, &originY);
    *x = originX + r.x;
    *y = originY + r.y;
    *width = r.width;
    *height = r.height;
}

void ComponentInit(gpointer iface, gpointer)
{
    static_cast<AtkComponentIface*>(iface)->get_extents = GetExtents;
}

// AtkAction: a button's one action.
gint GetActionCount(AtkAction* action)
{
    Node* node = NodeOf(action);
    return node && !node->seen.action.empty() ? 1 : 0;
}

const gchar* GetActionName(AtkAction* action, gint i)
{
    Node* node = NodeOf(action);
    return node && i == 0 && !node->seen.action.empty() ? node->seen.action.c_str() : nullptr;
}

gboolean DoAction(AtkAction* action, gint i)
{
    Node* node = NodeOf(action);
    return node && i == 0 && QsDoAccessibleAction(node->window, node->index) ? TRUE : FALSE;
}

void ActionInit(gpointer iface, gpointer)
{
    AtkActionIface* a = static_cast<AtkActionIface*>(iface);
    a->get_n_actions = GetActionCount;
    a->get_name = GetActionName;
    a->get_localized_name = GetActionName;
    a->do_action = DoAction;
}

// AtkText: a label's text, in UTF-8, counted in characters.
const char* TextOf(gpointer text)
{
    Node* node = NodeOf(text);
    return node ? atk_object_get_name(node->atk) : "";
}

gchar* GetText(AtkText* text, gint start, gint end)
{
    const char* s = TextOf(text);
    glong count = g_utf8_strlen(s, -1);
    if (end < 0 || end > count)
        end = static_cast<gint>(count);
    start = std::clamp<gint>(start, 0, end);
    return g_utf8_substring(s, start, end);
}

gint GetCharacterCount(AtkText* text)
{
    return static_cast<gint>(g_utf8_strlen(TextOf(text), -1));
}

gunichar GetCharacterAtOffset(AtkText* text, gint offset)
{
    const char* s = TextOf(text);
    if (offset < 0 || offset >= g_utf8_strlen(s, -1))
        return 0;
    return g_utf8_get_char(g_utf8_offset_to_pointer(s, offset));
}

gint GetCaretOffset(AtkText*)
{
    return -1;  // a box's text has no caret
}

void TextInit(gpointer iface, gpointer)
{
    AtkTextIface* t = static_cast<AtkTextIface*>(iface);
    t->get_text = GetText;
    t->get_character_count = GetCharacterCount;
    t->get_character_at_offset = GetCharacterAtOffset;
    t->get_caret_offset = GetCaretOffset;
}

// AtkImage: the picture's text alternative, size and place.
const gchar* GetImageDescription(AtkImage* image)
{
    Node* node = NodeOf(image);
    return node ? atk_object_get_name(node->atk) : nullptr;
}

void GetImageSize(AtkImage* image, gint* width, gint* height)
{
    gint x, y;
    GetExtents(ATK_COMPONENT(image), &x, &y, width, height, ATK_XY_WINDOW);
}

void GetImagePosition(AtkImage* image, gint* x, gint* y, AtkCoordType coordType)
{
    gint width, height;
    GetExtents(ATK_COMPONENT(image), x, y, &width, &height, coordType);
}

void ImageInit(gpointer iface, gpointer)
{
    AtkImageIface* i = static_cast<AtkImageIface*>(iface);
    i->get_image_description = GetImageDescription;
    i->get_image_size = GetImageSize;
    i->get_image_position = GetImagePosition;
}

// The application: the root, whose children are the windows.
gint GetWindowCount(AtkObject*)
{
    return static_cast<gint>(a11y.windows.size());
}

AtkObject* RefWindow(AtkObject*, gint i)
{
    if (i < 0 || static_cast<size_t>(i) >= a11y.windows.size())
        return nullptr;
    return ATK_OBJECT(g_object_ref(a11y.windows[static_cast<size_t>(i)]->atk));
}

void ApplicationClassInit(gpointer klass, gpointer)
{
    AtkObjectClass* c = ATK_OBJECT_CLASS(klass);
    c->get_n_children = GetWindowCount;
    c->ref_child = RefWindow;
}

// The kinds of object, each with the interfaces it has.
enum Kind { kWindowKind, kLabelKind, kButtonKind, kImageKind, kKindCount };

GType ObjectType(void)
{
    static GType type =
        g_type_register_static_simple(ATK_TYPE_OBJECT, "QsAccessibleObject", sizeof(QsAtkObjectClass), ObjectClassInit,
                                      sizeof(QsAtkObject), nullptr, G_TYPE_FLAG_ABSTRACT);
    return type;
}

GType KindType(Kind kind)
{
    static GType types[kKindCount] = {};
    if (types[kind])
        return types[kind];
    static const char* const names[kKindCount] = {"QsAccessibleWindow", "QsAccessibleLabel", "QsAccessibleButton",
                                                  "QsAccessibleImage"};
    GType type = g_type_register_static_simple(ObjectType(), names[kind], sizeof(QsAtkObjectClass), nullptr,
                                               sizeof(QsAtkObject), nullptr, GTypeFlags(0));
    auto add = [type](GType iface, GInterfaceInitFunc init) {
        GInterfaceInfo info = {init, nullptr, nullptr};
        g_type_add_interface_static(type, iface, &info);
    };
    add(ATK_TYPE_COMPONENT, ComponentInit);
    switch (kind) {
    case kWindowKind: add(ATK_TYPE_WINDOW, nullptr); break;
    case kLabelKind: add(ATK_TYPE_TEXT, TextInit); break;
    case kButtonKind: add(ATK_TYPE_ACTION, ActionInit); break;
    case kImageKind: add(ATK_TYPE_IMAGE, ImageInit); break;
    default: break;
    }
    types[kind] = type;
    return type;
}

GType ApplicationType(void)
{
    static GType type =
        g_type_register_static_simple(ATK_TYPE_OBJECT, "QsAccessibleApplication", sizeof(AtkObjectClass),
                                      ApplicationClassInit, sizeof(AtkObject), nullptr, GTypeFlags(0));
    return type;
}

// ---------------------------------------------------------------------------
// AtkUtil: the root, the toolkit's name, and the event listeners the bridge
// adds (emission hooks on the signals it names).
// ---------------------------------------------------------------------------
AtkObject* GetRoot(void)
{
    return a11y.application;
}

const gchar* GetToolkitName(void)
{
    return kToolkitName;
}

const gchar* GetToolkitVersion(void)
{
    return QS_VERSION;
}

// The bridge names a listener's signal as "toolkit:type:signal".
guint AddGlobalEventListener(GSignalEmissionHook listener, const gchar* eventType)
{
    gchar** parts = g_strsplit(eventType, ":", 3);
    guint id = 0;
    if (g_strv_length(parts) == 3) {
        GType type = g_type_from_name(parts[1]);
        guint signal = type ? g_signal_lookup(parts[2], type) : 0;
        if (signal) {
            gulong hook = g_signal_add_emission_hook(signal, 0, listener, g_strdup(eventType), g_free);
            id = a11y.nextListener++;
            a11y.listeners[id] = {signal, hook};
        }
    }
    g_strfreev(parts);
    return id;
}

void RemoveGlobalEventListener(guint id)
{
    auto it = a11y.listeners.find(id);
    if (it == a11y.listeners.end())
        return;
    g_signal_remove_emission_hook(it->second.signal, it->second.hook);
    a11y.listeners.erase(it);
}

// NOTE: atk_get_root and its kind read the AtkUtil class itself, not a
// subclass of it: ours fills in the base class's entries when it is made.
void UtilClassInit(gpointer, gpointer)
{
    AtkUtilClass* base = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
    base->get_root = GetRoot;
    base->get_toolkit_name = GetToolkitName;
    base->get_toolkit_version = GetToolkitVersion;
    base->add_global_event_listener = AddGlobalEventListener;
    base->remove_global_event_listener = RemoveGlobalEventListener;
}

GType UtilType(void)
{
    static GType type = g_type_register_static_simple(ATK_TYPE_UTIL, "QsAccessibleUtil", sizeof(AtkUtilClass),
                                                      UtilClassInit, sizeof(AtkUtil), nullptr, GTypeFlags(0));
    return type;
}

// ---------------------------------------------------------------------------
// The tree, read again from the core.
// ---------------------------------------------------------------------------
AtkRole AtkRoleOf(QsAccessibleRole role)
{
    switch (role) {
    case kQsRoleFrame: return ATK_ROLE_FRAME;
    case kQsRoleDialog: return ATK_ROLE_DIALOG;
    case kQsRoleAlert: return ATK_ROLE_ALERT;
    case kQsRoleLabel: return ATK_ROLE_LABEL;
    case kQsRolePushButton: return ATK_ROLE_PUSH_BUTTON;
    case kQsRoleImage: return ATK_ROLE_IMAGE;
    }
    return ATK_ROLE_UNKNOWN;
}

Kind KindOf(QsAccessibleRole role)
{
    switch (role) {
    case kQsRoleLabel: return kLabelKind;
    case kQsRolePushButton: return kButtonKind;
    case kQsRoleImage: return kImageKind;
    default: return kWindowKind;
    }
}

// Sets the name (UTF-8) where it changed; ATK tells the bridge.
void SetName(Node* node, const std::string& name)
{
    std::string utf8 = QsLatin1ToUtf8(name);
    const char* now = atk_object_get_name(node->atk);
    if (!now || utf8 != now)
        atk_object_set_name(node->atk, utf8.c_str());
}

// Tells of the states that changed between two looks at an object.
void NotifyStates(Node* node, const QsAccessible& was, const QsAccessible& now)
{
    if (was.active != now.active) {
        atk_object_notify_state_change(node->atk, ATK_STATE_ACTIVE, now.active);
        g_signal_emit_by_name(node->atk, now.active ? "activate" : "deactivate");
    }
    if (was.focused != now.focused)
        atk_object_notify_state_change(node->atk, ATK_STATE_FOCUSED, now.focused);
}

// A new object for the description, with its children, under parent.
std::unique_ptr<Node> MakeNode(HWND window, size_t index, const QsAccessible& a, AtkObject* parent)
{
    auto node = std::make_unique<Node>();
    node->window = window;
    node->index = index;
    node->seen = a;
    node->atk = ATK_OBJECT(g_object_new(KindType(KindOf(a.role)), nullptr));
    reinterpret_cast<QsAtkObject*>(node->atk)->node = node.get();
    atk_object_set_role(node->atk, AtkRoleOf(a.role));
    atk_object_set_parent(node->atk, parent);
    SetName(node.get(), a.name);
    if (!a.description.empty())
        atk_object_set_description(node->atk, QsLatin1ToUtf8(a.description).c_str());
    for (size_t i = 0; i < a.children.size(); ++i)
        node->children.push_back(MakeNode(window, i, a.children[i], node->atk));
    return node;
}

// Lets go of an object that has gone: whoever still holds it finds it defunct.
void DropNode(std::unique_ptr<Node> node)
{
    for (std::unique_ptr<Node>& child : node->children)
        DropNode(std::move(child));
    reinterpret_cast<QsAtkObject*>(node->atk)->node = nullptr;
    atk_object_notify_state_change(node->atk, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(node->atk);
}

// True when the children have the same roles as before, so that the same
// objects stand for them.
bool SameShape(const Node& node, const QsAccessible& a)
{
    if (node.seen.role != a.role || node.children.size() != a.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!SameShape(*node.children[i], a.children[i]))
            return false;
    return true;
}

// Brings an object (and its children) up to the description.
void UpdateNode(Node* node, const QsAccessible& a)
{
    QsAccessible was = node->seen;
    node->seen = a;
    SetName(node, a.name);
    for (size_t i = 0; i < a.children.size(); ++i)
        UpdateNode(node->children[i].get(), a.children[i]);
    NotifyStates(node, was, a);
}

// Takes a window out of the application's children.
void RemoveWindow(size_t i)
{
    std::unique_ptr<Node> node = std::move(a11y.windows[i]);
    a11y.windows.erase(a11y.windows.begin() + static_cast<long>(i));
    g_signal_emit_by_name(a11y.application, "children-changed::remove", static_cast<guint>(i), node->atk);
    g_signal_emit_by_name(node->atk, "destroy");
    DropNode(std::move(node));
}

// Reads the core's tree and tells the bridge what changed since last time.
void Sync(void)
{
    std::vector<HWND> shown = QsAccessibleWindows();
    std::vector<QsAccessible> described;
    for (HWND w : shown)
        described.push_back(QsDescribeWindow(w));
    // Windows that went, or were made again as something else (a box's
    // record may be reused by the next one).
    for (size_t i = a11y.windows.size(); i-- > 0;) {
        auto at = std::find(shown.begin(), shown.end(), a11y.windows[i]->window);
        if (at == shown.end() || !SameShape(*a11y.windows[i], described[static_cast<size_t>(at - shown.begin())]))
            RemoveWindow(i);
    }
    for (size_t k = 0; k < shown.size(); ++k) {
        auto it = std::find_if(a11y.windows.begin(), a11y.windows.end(),
                               [&](const std::unique_ptr<Node>& n) { return n->window == shown[k]; });
        if (it != a11y.windows.end()) {
            UpdateNode(it->get(), described[k]);
            continue;
        }
        // A new window: told of as it is, then activated if it is active.
        QsAccessible fresh = described[k];
        fresh.active = false;
        for (QsAccessible& child : fresh.children)
            child.focused = false;
        a11y.windows.push_back(MakeNode(shown[k], kWholeWindow, fresh, a11y.application));
        Node* node = a11y.windows.back().get();
        g_signal_emit_by_name(a11y.application, "children-changed::add", static_cast<guint>(a11y.windows.size() - 1),
                              node->atk);
        g_signal_emit_by_name(node->atk, "create");
        UpdateNode(node, described[k]);
    }
}

// ---------------------------------------------------------------------------
// Whether a bus is there.
// ---------------------------------------------------------------------------
// The calls of libdbus and of the bridge made here. NOTE: both libraries are
// loaded only once a bus is in sight: with what they need (libsystemd,
// libgcrypt and others) they took about 5 ms of every start.
#define QS_DBUS_CALLS(X)                         \
    X(dbus_error_init)                           \
    X(dbus_error_free)                           \
    X(dbus_connection_open_private)              \
    X(dbus_connection_close)                     \
    X(dbus_connection_unref)                     \
    X(dbus_bus_register)                         \
    X(dbus_message_new_method_call)              \
    X(dbus_message_append_args)                  \
    X(dbus_connection_send_with_reply_and_block) \
    X(dbus_message_get_args)                     \
    X(dbus_message_unref)
#define QS_BRIDGE_CALLS(X) X(atk_bridge_adaptor_init)

#define QS_CALL_POINTER(name) decltype(&::name) name = nullptr;
struct LoadedCalls {
    QS_DBUS_CALLS(QS_CALL_POINTER)
    QS_BRIDGE_CALLS(QS_CALL_POINTER)
};
#undef QS_CALL_POINTER
LoadedCalls lib;

// Loads libdbus and the bridge, once; false when either is missing.
bool LoadLibraries(void)
{
    static int loaded = -1;
    if (loaded >= 0)
        return loaded == 1;
    void* dbus = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
    void* bridge = dlopen("libatk-bridge-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    bool ok = dbus && bridge;
#define QS_LOAD_FROM(handle, name) \
    ok = ok && (lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(handle, #name))) != nullptr;
#define QS_LOAD_DBUS(name) QS_LOAD_FROM(dbus, name)
#define QS_LOAD_BRIDGE(name) QS_LOAD_FROM(bridge, name)
    QS_DBUS_CALLS(QS_LOAD_DBUS)
    QS_BRIDGE_CALLS(QS_LOAD_BRIDGE)
#undef QS_LOAD_BRIDGE
#undef QS_LOAD_DBUS
#undef QS_LOAD_FROM
    loaded = ok ? 1 : 0;
    return ok;
}

// True when something listens at the D-Bus address.
bool Reachable(const char* address)
{
    DBusError error;
    lib.dbus_error_init(&error);
    DBusConnection* c = lib.dbus_connection_open_private(address, &error);
    lib.dbus_error_free(&error);
    if (!c)
        return false;
    lib.dbus_connection_close(c);
    lib.dbus_connection_unref(c);
    return true;
}

// True when the session bus has the accessibility bus's launcher on it.
bool SessionHasBus(const char* address)
{
    DBusError error;
    lib.dbus_error_init(&error);
    DBusConnection* c = lib.dbus_connection_open_private(address, &error);
    bool found = false;
    if (c && lib.dbus_bus_register(c, &error)) {
        DBusMessage* call =
            lib.dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "NameHasOwner");
        const char* name = kBusLauncherName;
        lib.dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        DBusMessage* reply = lib.dbus_connection_send_with_reply_and_block(c, call, kSessionBusTimeoutMs, &error);
        dbus_bool_t has = FALSE;
        if (reply && lib.dbus_message_get_args(reply, &error, DBUS_TYPE_BOOLEAN, &has, DBUS_TYPE_INVALID))
            found = has;
        if (reply)
            lib.dbus_message_unref(reply);
        lib.dbus_message_unref(call);
    }
    lib.dbus_error_free(&error);
    if (c) {
        lib.dbus_connection_close(c);
        lib.dbus_connection_unref(c);
    }
    return found;
}

// True when the session has an accessibility bus that answers: named in the
// environment or on the X display, or held by its launcher on the session
// bus. Nothing here starts a bus (D-Bus's autolaunch included).
bool BusThere(const std::string& x11BusAddress)
{
    const char* disabled = std::getenv("NO_AT_BRIDGE");
    if (disabled && std::atoi(disabled) == 1)
        return false;
    const char* named = std::getenv("AT_SPI_BUS_ADDRESS");
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    bool inSight = (named && *named) || !x11BusAddress.empty() || (session && *session);
    if (!inSight || !LoadLibraries())
        return false;
    if (named && *named)
        return Reachable(named);
    if (!x11BusAddress.empty()) {
        if (!Reachable(x11BusAddress.c_str()))
            return false;
        // The bridge then finds it at once, without a connection of its own
        // to the display.
        setenv("AT_SPI_BUS_ADDRESS", x11BusAddress.c_str(), 1);
        return true;
    }
    return session && *session && SessionHasBus(session);
}

// The bridge's and GLib's warnings (a bus that went away, say) are not the
// user's business: they go nowhere.
void DropLogMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

void QsA11yStart(const std::string& programName, const std::string& x11BusAddress)
{
    if (a11y.on || !BusThere(x11BusAddress))
        return;
    a11y.programName = programName;
    g_log_set_default_handler(DropLogMessage, nullptr);
    g_type_class_unref(g_type_class_ref(UtilType()));
    for (GType iface : {ATK_TYPE_WINDOW, ATK_TYPE_TEXT, ATK_TYPE_COMPONENT, ATK_TYPE_ACTION, ATK_TYPE_IMAGE})
        g_type_default_interface_unref(g_type_default_interface_ref(iface));
    a11y.application = ATK_OBJECT(g_object_new(ApplicationType(), nullptr));
    atk_object_set_role(a11y.application, ATK_ROLE_APPLICATION);
    atk_object_set_name(a11y.application, QsLatin1ToUtf8(programName).c_str());

    // The program's one thread owns GLib's main context and serves it.
    a11y.context = g_main_context_default();
    g_main_context_acquire(a11y.context);
    if (lib.atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        g_main_context_release(a11y.context);
        g_object_unref(a11y.application);
        a11y.application = nullptr;
        return;
    }
    a11y.on = true;
}

void QsA11yStop(void)
{
    if (!a11y.on)
        return;
    while (!a11y.windows.empty()) {
        DropNode(std::move(a11y.windows.back()));
        a11y.windows.pop_back();
    }
    // NOTE: the bridge is left to the end of the process, as GTK leaves it:
    // the cleanup of AT-SPI 2.56's bridge (Debian 13) aborts the program in
    // GLib (a hash table it empties is removed from again). Ending the
    // process closes its bus connection, which the registry sees.
    g_main_context_release(a11y.context);
    a11y.on = false;
}

int QsA11yPrepareWait(std::vector<pollfd>* fds, int timeoutMs)
{
    if (!a11y.on)
        return timeoutMs;
    Sync();
    g_main_context_prepare(a11y.context, &a11y.priority);
    gint timeout = -1;
    gint count;
    a11y.polled.resize(std::max<size_t>(a11y.polled.size(), 4));
    while ((count = g_main_context_query(a11y.context, a11y.priority, &timeout, a11y.polled.data(),
                                         static_cast<gint>(a11y.polled.size()))) >
           static_cast<gint>(a11y.polled.size()))
        a11y.polled.resize(static_cast<size_t>(count));
    a11y.polled.resize(static_cast<size_t>(count));
    a11y.firstPolled = fds->size();
    for (const GPollFD& p : a11y.polled)
        fds->push_back({p.fd, static_cast<short>(p.events), 0});
    a11y.waiting = true;
    if (timeout < 0)
        return timeoutMs;
    return timeoutMs < 0 ? timeout : std::min(timeoutMs, static_cast<int>(timeout));
}

void QsA11yFinishWait(const std::vector<pollfd>& fds)
{
    if (!a11y.on || !a11y.waiting)
        return;
    a11y.waiting = false;
    for (size_t i = 0; i < a11y.polled.size() && a11y.firstPolled + i < fds.size(); ++i)
        a11y.polled[i].revents = static_cast<gushort>(fds[a11y.firstPolled + i].revents);
    if (g_main_context_check(a11y.context, a11y.priority, a11y.polled.data(), static_cast<gint>(a11y.polled.size())))
        g_main_context_dispatch(a11y.context);
}

void QsA11yDispatch(void)
{
    if (!a11y.on)
        return;
    Sync();
    g_main_context_iteration(a11y.context, FALSE);
}
