// The mirror of the core's tree (accessible_mirror.h). Windows are matched
// to their nodes by their serials, which no other window of the process
// ever has: a box made where the last one was is a new window, made and
// announced as such.
#include "platform/desktop/accessible_mirror.h"

#include <algorithm>

#include "platform/desktop/desktop_text.h"

namespace {

// The windows the bridge was told of, in the core's order.
QsMirrorNodes windows;
// The bridge's listening (QsAtkHearing) that the windows were told to.
uint64_t toldTo = 0;

// Sets the name (UTF-8) where it changed; ATK tells the bridge.
void SetName(QsMirrorNode* node, const std::string& name)
{
    std::string utf8 = QsLatin1ToUtf8(name);
    const char* now = atk_object_get_name(node->atk);
    if (!now || utf8 != now)
        atk_object_set_name(node->atk, utf8.c_str());
}

// Tells of the states that changed between two looks at an object: the
// window's activation (or deactivation) with its active state, and the focus.
void NotifyStates(QsMirrorNode* node, const QsAccessible& was, const QsAccessible& now)
{
    if (was.active != now.active) {
        // NOTE: the activation before the state: Orca 48 takes the active
        // state of a window that follows a closed one as the window's
        // arrival, before its script for the program is back, and then
        // leaves the activation that follows unsaid.
        g_signal_emit_by_name(node->atk, now.active ? "activate" : "deactivate");
        atk_object_notify_state_change(node->atk, ATK_STATE_ACTIVE, now.active);
    }
    if (was.focused != now.focused)
        atk_object_notify_state_change(node->atk, ATK_STATE_FOCUSED, now.focused);
}

// A new node for the description, with its children, under parent.
std::unique_ptr<QsMirrorNode> MakeNode(uint64_t window, size_t index, const QsAccessible& a, AtkObject* parent)
{
    auto node = std::make_unique<QsMirrorNode>();
    node->window = window;
    node->index = index;
    node->seen = a;
    node->atk = QsNewAtkObject(node.get());
    atk_object_set_parent(node->atk, parent);
    SetName(node.get(), a.name);
    if (!a.description.empty())
        atk_object_set_description(node->atk, QsLatin1ToUtf8(a.description).c_str());
    for (size_t i = 0; i < a.children.size(); ++i)
        node->children.push_back(MakeNode(window, i, a.children[i], node->atk));
    return node;
}

// Lets go of a node that has gone: whoever still holds its object finds it
// defunct.
void DropNode(std::unique_ptr<QsMirrorNode> node)
{
    for (std::unique_ptr<QsMirrorNode>& child : node->children)
        DropNode(std::move(child));
    QsPartAtkObject(node->atk);
    atk_object_notify_state_change(node->atk, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(node->atk);
}

// True when the children have the same roles as before, so that the same
// objects stand for them.
bool SameShape(const QsMirrorNode& node, const QsAccessible& a)
{
    if (node.seen.role != a.role || node.children.size() != a.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!SameShape(*node.children[i], a.children[i]))
            return false;
    return true;
}

// Brings a node (and its children) up to the description. A window that
// becomes active says so before the focus moves inside it, as a toolkit's
// does; one that stops being active loses the focus inside it first.
void UpdateNode(QsMirrorNode* node, const QsAccessible& a)
{
    QsAccessible was = node->seen;
    node->seen = a;
    SetName(node, a.name);
    const bool activated = a.active && !was.active;
    if (activated)
        NotifyStates(node, was, a);
    for (size_t i = 0; i < a.children.size(); ++i)
        UpdateNode(node->children[i].get(), a.children[i]);
    if (!activated)
        NotifyStates(node, was, a);
}

// Takes a window out of the application's children.
void RemoveWindow(AtkObject* application, size_t i)
{
    std::unique_ptr<QsMirrorNode> node = std::move(windows[i]);
    windows.erase(windows.begin() + static_cast<long>(i));
    g_signal_emit_by_name(application, "children-changed::remove", static_cast<guint>(i), node->atk);
    g_signal_emit_by_name(node->atk, "destroy");
    DropNode(std::move(node));
}

// Adds a new window to the application's children: told of as it is but
// inactive and without the focus, then created; then activated, if it is
// active, and the focus moves inside it.
void AddWindow(AtkObject* application, uint64_t serial, const QsAccessible& a)
{
    QsAccessible fresh = a;
    fresh.active = false;
    for (QsAccessible& child : fresh.children)
        child.focused = false;
    windows.push_back(MakeNode(serial, kQsWholeWindow, fresh, application));
    QsMirrorNode* node = windows.back().get();
    g_signal_emit_by_name(application, "children-changed::add", static_cast<guint>(windows.size() - 1), node->atk);
    g_signal_emit_by_name(node->atk, "create");
    UpdateNode(node, a);
}

// Forgets that a node and its children were active or had the focus, so
// that the next update tells of it again.
void Quieten(QsMirrorNode* node)
{
    node->seen.active = false;
    node->seen.focused = false;
    for (std::unique_ptr<QsMirrorNode>& child : node->children)
        Quieten(child.get());
}

}  // namespace

const QsMirrorNodes* QsMirroredWindows(void)
{
    return &windows;
}

void QsUpdateMirror(AtkObject* application)
{
    std::vector<HWND> shown = QsAccessibleWindows();
    std::vector<QsAccessible> described;
    for (HWND w : shown)
        described.push_back(QsDescribeWindow(w));
    auto shownAt = [&](uint64_t serial) {
        return std::find_if(shown.begin(), shown.end(), [serial](HWND w) { return w->serial == serial; });
    };
    // Windows that went, or whose objects changed kind.
    for (size_t i = windows.size(); i-- > 0;) {
        auto at = shownAt(windows[i]->window);
        if (at == shown.end() || !SameShape(*windows[i], described[static_cast<size_t>(at - shown.begin())]))
            RemoveWindow(application, i);
    }
    // What was told while the bridge listened to nothing went nowhere: the
    // windows are told of again, each created, then activated and focused
    // below as it is now.
    const uint64_t hearing = QsAtkHearing();
    if (hearing != 0 && hearing != toldTo) {
        for (std::unique_ptr<QsMirrorNode>& node : windows) {
            Quieten(node.get());
            g_signal_emit_by_name(node->atk, "create");
        }
    }
    toldTo = hearing;
    // Those that changed go out first: a window that gives up the activation
    // does so before the new one takes it.
    for (size_t k = 0; k < shown.size(); ++k) {
        auto it = std::find_if(windows.begin(), windows.end(),
                               [&](const std::unique_ptr<QsMirrorNode>& n) { return n->window == shown[k]->serial; });
        if (it != windows.end())
            UpdateNode(it->get(), described[k]);
    }
    for (size_t k = 0; k < shown.size(); ++k)
        if (std::none_of(windows.begin(), windows.end(),
                         [&](const std::unique_ptr<QsMirrorNode>& n) { return n->window == shown[k]->serial; }))
            AddWindow(application, shown[k]->serial, described[k]);
}

void QsDropMirror(void)
{
    while (!windows.empty()) {
        DropNode(std::move(windows.back()));
        windows.pop_back();
    }
}
