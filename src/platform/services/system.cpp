/*
 * Reveals a file through the desktop's file manager, with the opener as the second way, and reads
 * the kernel's identity from uname.
 */
#include "platform/services/system.hpp"

#include "opener.hpp"
#include "platform/gobj.hpp"

#include <gio/gio.h>

#include <sys/utsname.h>

namespace platform::system {

std::expected<void, std::string> reveal(const std::filesystem::path& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::unexpected("cannot reveal " + path.string() + ": " + ec.message());
    // A file URI needs an absolute path. A failed conversion leaves null, which skips the D-Bus
    // call.
    GCharPtr uri(g_filename_to_uri(absolute.c_str(), nullptr, nullptr));
    GError* e = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
    bool shown = false;
    if (bus && uri) {
        const gchar* items[] = {uri.get(), nullptr};
        // `^as` reads a C array up to its null entry. The call waits at most 3000 ms before the
        // fallback gets its turn.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
            &e);
        if (reply) {
            g_variant_unref(reply);
            shown = true;
        }
    }
    // A D-Bus error is dropped on purpose, since it only leads to the fallback.
    if (e) g_error_free(e);
    if (bus) g_object_unref(bus);
    if (shown) return {};
    return opener::reveal(absolute);
}

OsInfo os_info() {
    struct utsname u {};
    if (::uname(&u) != 0) return {"Linux", "", ""};
    return {u.sysname, u.release, u.machine};
}

}  // namespace platform::system
