// The screen reader's side of the drivers' loops (desktop_accessibility.h):
// the start, the end, and GLib's main context served from the drivers' poll.
#include "platform/desktop/desktop_accessibility.h"
// Before GLib's headers, which define TRUE and FALSE only where nothing has.
#include "platform/desktop/accessible_mirror.h"

#include <cerrno>

#include "platform/desktop/accessible_bus.h"
#include "platform/desktop/desktop_text.h"

namespace {

// The log domains of what the bridge uses: its own and libatspi's messages
// have none; ATK's are "Atk".
const char* const kBridgeLogDomains[] = {nullptr, "Atk"};
// How long a poll may go on running what the bridge has ready, in µs.
const gint64 kMoreDispatchUs = 4000;

// The whole state of the accessibility side.
struct A11yState {
    bool on = false;
    AtkObject* application = nullptr;
    GMainContext* context = nullptr;
    std::vector<GPollFD> polled;  // what the current poll waits on for the context
};
A11yState a11y;

// The bridge's warnings (a bus that went away, say) are not the user's
// business: they go nowhere. Other libraries' messages (pango's) still show.
void DropLogMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Appends the context's descriptors to fds, from first on; the poll's limit
// lowered to when the context wants to run next.
int PrepareContext(std::vector<pollfd>* fds, int timeoutMs, gint* priority)
{
    g_main_context_prepare(a11y.context, priority);
    gint timeout = -1;
    gint count;
    a11y.polled.resize(std::max<size_t>(a11y.polled.size(), 4));
    while ((count = g_main_context_query(a11y.context, *priority, &timeout, a11y.polled.data(),
                                         static_cast<gint>(a11y.polled.size()))) >
           static_cast<gint>(a11y.polled.size()))
        a11y.polled.resize(static_cast<size_t>(count));
    a11y.polled.resize(static_cast<size_t>(count));
    for (const GPollFD& p : a11y.polled)
        fds->push_back({p.fd, static_cast<short>(p.events), 0});
    if (timeout < 0)
        return timeoutMs;
    return timeoutMs < 0 ? timeout : std::min(timeoutMs, static_cast<int>(timeout));
}

// Runs what became ready, from the poll's results from first on, and then
// what became ready meanwhile, within a budget. NOTE: the bridge's
// connection takes one message each time it runs: a screen reader asks
// dozens of questions about a window that appears, and with one answer a
// frame the spinning figure kept Orca's words about its window back by
// seconds.
void DispatchContext(const std::vector<pollfd>& fds, size_t first, gint priority)
{
    for (size_t i = 0; i < a11y.polled.size() && first + i < fds.size(); ++i)
        a11y.polled[i].revents = static_cast<gushort>(fds[first + i].revents);
    if (!g_main_context_check(a11y.context, priority, a11y.polled.data(), static_cast<gint>(a11y.polled.size())))
        return;
    g_main_context_dispatch(a11y.context);
    const gint64 end = g_get_monotonic_time() + kMoreDispatchUs;
    while (g_get_monotonic_time() < end && g_main_context_iteration(a11y.context, FALSE)) {
    }
}

}  // namespace

void QsA11yStart(const std::string& programName, const std::string& x11BusAddress)
{
    if (a11y.on || !QsFindAccessibilityBus(x11BusAddress))
        return;
    for (const char* domain : kBridgeLogDomains)
        g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL), DropLogMessage,
                          nullptr);
    a11y.application = QsNewAtkApplication(QsLatin1ToUtf8(programName), QsMirroredWindows());

    // The program's one thread owns GLib's main context and serves it.
    a11y.context = g_main_context_default();
    g_main_context_acquire(a11y.context);
    if (!QsStartBridge()) {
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
    QsDropMirror();
    // NOTE: the bridge is left to the end of the process, as GTK leaves it:
    // the cleanup of AT-SPI 2.56's bridge (Debian 13) aborts the program in
    // GLib (a hash table it empties is removed from again). Ending the
    // process closes its bus connection, which the registry sees.
    g_main_context_release(a11y.context);
    a11y.on = false;
}

void QsDesktopPoll(std::vector<pollfd>* fds, int timeoutMs,
                   const std::function<void(int ready, const std::vector<pollfd>& fds)>& takeEvents)
{
    const size_t first = fds->size();
    gint priority = 0;
    if (a11y.on) {
        QsUpdateMirror(a11y.application);
        timeoutMs = PrepareContext(fds, timeoutMs, &priority);
    }
    int ready;
    while ((ready = poll(fds->data(), fds->size(), timeoutMs)) < 0 && errno == EINTR) {
    }
    std::vector<pollfd> bridge(fds->begin() + static_cast<long>(first), fds->end());
    fds->resize(first);
    if (takeEvents)
        takeEvents(ready, *fds);
    if (a11y.on)
        DispatchContext(bridge, 0, priority);
}
