#pragma once
// Owners for GLib values: no manual free on any path.

#include <glib-object.h>

#include <memory>
#include <string>

namespace platform {

struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// The message of an error, or the fallback when there is none.
inline std::string error_text(const GError* e, const char* fallback = "unknown error") {
    return e && e->message ? std::string(e->message) : std::string(fallback);
}

}  // namespace platform
