// The ATK objects (accessible_objects.h): a GObject type for each kind of
// object, with the ATK interfaces that kind has, each reading what it
// reports from its node of the mirror; the application, whose children are
// the windows; and the AtkUtil, whose get_root hands the application to the
// bridge and which hooks the bridge's event listeners on ATK's signals.
#include "platform/desktop/accessible_objects.h"

#include <algorithm>
#include <map>

namespace {

// What the bridge reports as the toolkit's name.
const char kToolkitName[] = "Quellspan";

// The instance of every ATK object of ours: the object and the node it
// stands for (null once that has gone).
struct QsAtkObject {
    AtkObject parent;
    QsMirrorNode* node;
};
struct QsAtkObjectClass {
    AtkObjectClass parent;
};

// An event listener the bridge added: an emission hook on one signal.
struct Listener {
    guint signal;
    gulong hook;
};

// The application and its windows, and the bridge's listeners.
AtkObject* application = nullptr;
const QsMirrorNodes* appWindows = nullptr;
std::map<guint, Listener> listeners;
guint nextListener = 1;
// Counts the times the bridge began to listen after listening to nothing.
uint64_t hearingSince = 0;

// ---------------------------------------------------------------------------
// The objects' GObject types.
// ---------------------------------------------------------------------------
gpointer objectParentClass = nullptr;

QsMirrorNode* NodeOf(gpointer object)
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
    QsMirrorNode* node = NodeOf(object);
    return node ? static_cast<gint>(node->children.size()) : 0;
}

AtkObject* RefChild(AtkObject* object, gint i)
{
    QsMirrorNode* node = NodeOf(object);
    if (!node || i < 0 || static_cast<size_t>(i) >= node->children.size())
        return nullptr;
    return ATK_OBJECT(g_object_ref(node->children[static_cast<size_t>(i)]->atk));
}

gint GetIndexInParent(AtkObject* object)
{
    QsMirrorNode* node = NodeOf(object);
    if (!node)
        return -1;
    if (node->index != kQsWholeWindow)
        return static_cast<gint>(node->index);
    for (size_t i = 0; i < appWindows->size(); ++i)
        if ((*appWindows)[i].get() == node)
            return static_cast<gint>(i);
    return -1;
}

// The states of an object, from what the core says of it.
AtkStateSet* RefStateSet(AtkObject* object)
{
    AtkStateSet* set = ATK_OBJECT_CLASS(objectParentClass)->ref_state_set(object);
    QsMirrorNode* node = NodeOf(object);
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
    QsMirrorNode* node = NodeOf(component);
    HWND window = node ? QsWindowBySerial(node->window) : nullptr;
    if (!window)
        return;
    const QsRect& r = node->seen.bounds;
    int originX = 0, originY = 0;
    if (coordType == ATK_XY_SCREEN)
        ClientOrigin(window, &originX, &originY);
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
    QsMirrorNode* node = NodeOf(action);
    return node && !node->seen.action.empty() ? 1 : 0;
}

const gchar* GetActionName(AtkAction* action, gint i)
{
    QsMirrorNode* node = NodeOf(action);
    return node && i == 0 && !node->seen.action.empty() ? node->seen.action.c_str() : nullptr;
}

gboolean DoAction(AtkAction* action, gint i)
{
    QsMirrorNode* node = NodeOf(action);
    return node && i == 0 && QsDoAccessibleAction(QsWindowBySerial(node->window), node->index) ? TRUE : FALSE;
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
    QsMirrorNode* node = NodeOf(text);
    if (node && node->seen.role == kQsRoleAlert && !node->children.empty())
        node = node->children.front().get();  // an alert's text is its label's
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
    QsMirrorNode* node = NodeOf(image);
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
    return static_cast<gint>(appWindows->size());
}

AtkObject* RefWindow(AtkObject*, gint i)
{
    if (i < 0 || static_cast<size_t>(i) >= appWindows->size())
        return nullptr;
    return ATK_OBJECT(g_object_ref((*appWindows)[static_cast<size_t>(i)]->atk));
}

void ApplicationClassInit(gpointer klass, gpointer)
{
    AtkObjectClass* c = ATK_OBJECT_CLASS(klass);
    c->get_n_children = GetWindowCount;
    c->ref_child = RefWindow;
}

// The kinds of object, each with the interfaces it has.
enum Kind { kWindowKind, kAlertKind, kLabelKind, kButtonKind, kImageKind, kKindCount };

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
    static const char* const names[kKindCount] = {"QsAccessibleWindow", "QsAccessibleAlert", "QsAccessibleLabel",
                                                  "QsAccessibleButton", "QsAccessibleImage"};
    GType type = g_type_register_static_simple(ObjectType(), names[kind], sizeof(QsAtkObjectClass), nullptr,
                                               sizeof(QsAtkObject), nullptr, GTypeFlags(0));
    auto add = [type](GType iface, GInterfaceInitFunc init) {
        GInterfaceInfo info = {init, nullptr, nullptr};
        g_type_add_interface_static(type, iface, &info);
    };
    add(ATK_TYPE_COMPONENT, ComponentInit);
    switch (kind) {
    case kWindowKind: add(ATK_TYPE_WINDOW, nullptr); break;
    case kAlertKind:
        add(ATK_TYPE_WINDOW, nullptr);
        add(ATK_TYPE_TEXT, TextInit);
        break;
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
    return application;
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
            if (listeners.empty())
                ++hearingSince;
            gulong hook = g_signal_add_emission_hook(signal, 0, listener, g_strdup(eventType), g_free);
            id = nextListener++;
            listeners[id] = {signal, hook};
        }
    }
    g_strfreev(parts);
    return id;
}

void RemoveGlobalEventListener(guint id)
{
    auto it = listeners.find(id);
    if (it == listeners.end())
        return;
    g_signal_remove_emission_hook(it->second.signal, it->second.hook);
    listeners.erase(it);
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

// The ATK role of a role of the core's tree.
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

// The kind of object that stands for a role.
Kind KindOf(QsAccessibleRole role)
{
    switch (role) {
    case kQsRoleAlert: return kAlertKind;
    case kQsRoleLabel: return kLabelKind;
    case kQsRolePushButton: return kButtonKind;
    case kQsRoleImage: return kImageKind;
    default: return kWindowKind;
    }
}

}  // namespace

AtkObject* QsNewAtkObject(QsMirrorNode* node)
{
    AtkObject* object = ATK_OBJECT(g_object_new(KindType(KindOf(node->seen.role)), nullptr));
    reinterpret_cast<QsAtkObject*>(object)->node = node;
    atk_object_set_role(object, AtkRoleOf(node->seen.role));
    return object;
}

void QsPartAtkObject(AtkObject* object)
{
    reinterpret_cast<QsAtkObject*>(object)->node = nullptr;
}

AtkObject* QsNewAtkApplication(const std::string& name, const QsMirrorNodes* windows)
{
    appWindows = windows;
    g_type_class_unref(g_type_class_ref(UtilType()));
    for (GType iface : {ATK_TYPE_WINDOW, ATK_TYPE_TEXT, ATK_TYPE_COMPONENT, ATK_TYPE_ACTION, ATK_TYPE_IMAGE})
        g_type_default_interface_unref(g_type_default_interface_ref(iface));
    application = ATK_OBJECT(g_object_new(ApplicationType(), nullptr));
    atk_object_set_role(application, ATK_ROLE_APPLICATION);
    atk_object_set_name(application, name.c_str());
    return application;
}

uint64_t QsAtkHearing(void)
{
    return listeners.empty() ? 0 : hearingSince;
}
