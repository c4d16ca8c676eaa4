// Finding the accessibility bus and loading what talks to it
// (accessible_bus.h).
#include "platform/desktop/accessible_bus.h"

#include <atk-bridge.h>
#include <dbus/dbus.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

// The well-known name, path and interface of the accessibility bus's
// launcher on the session bus.
const char kBusLauncherName[] = "org.a11y.Bus";
const char kBusLauncherPath[] = "/org/a11y/bus";
// How long the whole search may take on a bus that accepts and never
// answers (a stopped one): each call gets what is left of it.
const std::chrono::milliseconds kSearchDeadline{500};

// The calls of libdbus and of the bridge made here. NOTE: both libraries are
// loaded only once a bus is in sight: with what they need (libsystemd,
// libgcrypt and others) they took about 5 ms of every start.
#define QS_DBUS_CALLS(X)                   \
    X(dbus_error_init)                     \
    X(dbus_error_free)                     \
    X(dbus_connection_open_private)        \
    X(dbus_connection_close)               \
    X(dbus_connection_unref)               \
    X(dbus_message_new_method_call)        \
    X(dbus_message_append_args)            \
    X(dbus_message_get_args)               \
    X(dbus_message_get_type)               \
    X(dbus_message_unref)                  \
    X(dbus_connection_send_with_reply)     \
    X(dbus_connection_read_write_dispatch) \
    X(dbus_pending_call_get_completed)     \
    X(dbus_pending_call_steal_reply)       \
    X(dbus_pending_call_cancel)            \
    X(dbus_pending_call_unref)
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

// The time left of the search, in ms, at least 1 (0 would be libdbus's
// default of 25 s).
class Deadline {
public:
    Deadline() : end_(std::chrono::steady_clock::now() + kSearchDeadline) {}
    int LeftMs() const
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(1, left.count()));
    }
    bool Passed() const { return std::chrono::steady_clock::now() >= end_; }

private:
    std::chrono::steady_clock::time_point end_;
};

// A private connection to a bus, said hello to (as dbus_bus_register does,
// but within the deadline); closed when it goes out of scope.
class Connection {
public:
    Connection(const char* address, const Deadline& deadline) : deadline_(deadline)
    {
        DBusError error;
        lib.dbus_error_init(&error);
        c_ = lib.dbus_connection_open_private(address, &error);
        lib.dbus_error_free(&error);
        if (c_ && !Call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello", nullptr, nullptr, nullptr))
            Close();
    }
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Open() const { return c_ != nullptr; }

    // Calls a method with one string argument (or none) and reads the one
    // value of its reply into flag or text (when given); false on an error
    // or at the deadline.
    bool Call(const char* service, const char* path, const char* interface, const char* method, const char* argument,
              dbus_bool_t* flag, std::string* text)
    {
        DBusError error;
        lib.dbus_error_init(&error);
        DBusMessage* call = lib.dbus_message_new_method_call(service, path, interface, method);
        if (argument)
            lib.dbus_message_append_args(call, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID);
        DBusMessage* answer = Await(call);
        bool ok = answer && lib.dbus_message_get_type(answer) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
        const char* string = nullptr;
        if (ok && flag)
            ok = lib.dbus_message_get_args(answer, &error, DBUS_TYPE_BOOLEAN, flag, DBUS_TYPE_INVALID);
        else if (ok && text &&
                 (ok = lib.dbus_message_get_args(answer, &error, DBUS_TYPE_STRING, &string, DBUS_TYPE_INVALID)))
            *text = string;  // before the reply goes
        if (answer)
            lib.dbus_message_unref(answer);
        lib.dbus_message_unref(call);
        lib.dbus_error_free(&error);
        return ok;
    }

private:
    // Sends the call and waits for its reply until the deadline; null
    // without one. NOTE: not dbus_connection_send_with_reply_and_block,
    // which first waits without a limit until the call is written, and a
    // bus that never answers never lets the connection authenticate.
    DBusMessage* Await(DBusMessage* call)
    {
        DBusPendingCall* pending = nullptr;
        if (!lib.dbus_connection_send_with_reply(c_, call, &pending, deadline_.LeftMs()) || !pending)
            return nullptr;
        while (!lib.dbus_pending_call_get_completed(pending) && !deadline_.Passed())
            if (!lib.dbus_connection_read_write_dispatch(c_, deadline_.LeftMs()))
                break;  // disconnected
        DBusMessage* reply = nullptr;
        if (lib.dbus_pending_call_get_completed(pending))
            reply = lib.dbus_pending_call_steal_reply(pending);
        else
            lib.dbus_pending_call_cancel(pending);
        lib.dbus_pending_call_unref(pending);
        return reply;
    }

    void Close()
    {
        if (!c_)
            return;
        lib.dbus_connection_close(c_);
        lib.dbus_connection_unref(c_);
        c_ = nullptr;
    }

    const Deadline& deadline_;
    DBusConnection* c_ = nullptr;
};

// True when a bus answers at the address.
bool Answers(const char* address, const Deadline& deadline)
{
    return Connection(address, deadline).Open();
}

// The accessibility bus's address as its launcher on the session bus gives
// it; empty when it is not there or does not answer in time.
std::string AskSessionBus(const char* session, const Deadline& deadline)
{
    Connection c(session, deadline);
    dbus_bool_t has = FALSE;
    std::string address;
    if (!c.Open() ||
        !c.Call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "NameHasOwner", kBusLauncherName, &has,
                nullptr) ||
        !has || !c.Call(kBusLauncherName, kBusLauncherPath, kBusLauncherName, "GetAddress", nullptr, nullptr, &address))
        return "";
    return address;
}

}  // namespace

bool QsFindAccessibilityBus(const std::string& x11BusAddress)
{
    const char* disabled = std::getenv("NO_AT_BRIDGE");
    if (disabled && std::atoi(disabled) == 1)
        return false;
    const char* named = std::getenv("AT_SPI_BUS_ADDRESS");
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    bool inSight = (named && *named) || !x11BusAddress.empty() || (session && *session);
    if (!inSight || !LoadLibraries())
        return false;
    Deadline deadline;
    if (named && *named)
        return Answers(named, deadline);
    std::string address = !x11BusAddress.empty() ? x11BusAddress : AskSessionBus(session, deadline);
    if (address.empty() || !Answers(address.c_str(), deadline))
        return false;
    // The bridge then takes it at once, without asking the display or the
    // session bus again.
    setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
    return true;
}

bool QsStartBridge(void)
{
    return LoadLibraries() && lib.atk_bridge_adaptor_init(nullptr, nullptr) == 0;
}
