/*
 * Loads libcurl at run time and hands out a table of its functions. The first library() call takes
 * the chosen file name, loads it, runs curl's global setup and keeps the outcome, good or bad, for
 * later calls. use_library_file can change the name only before that point, and a mutex orders the
 * two.
 */
#include "net/curl.hpp"

#include "logging.hpp"

#include <dlfcn.h>

#include <mutex>

namespace net::curl {

namespace {

std::mutex file_mutex;
std::string chosen_file = kLibraryFile;
bool started = false;

std::string loader_error(const std::string& file) {
    // dlerror() also clears the message it returns and may give null, so it is called once and
    // checked.
    const char* why = dlerror();
    return "cannot load " + file + ": " + (why ? why : "unknown reason");
}

template <class F>
bool resolve(void* handle, const char* name, F& out) {
    void* sym = dlsym(handle, name);
    if (!sym) return false;
    out = reinterpret_cast<F>(sym);
    return true;
}

std::expected<const Api*, std::string> open_and_set_up() {
    std::string file;
    {
        std::lock_guard lock(file_mutex);
        // Set before the load is tried, so the file can no longer be changed even when loading
        // fails. The lock covers only this hand-over, not the load.
        started = true;
        file = chosen_file;
    }
    // Static because callers and the deleters keep a pointer to this table long after the call
    // returns.
    static Api api;
    auto loaded = load(file);
    if (!loaded) return std::unexpected(loaded.error());
    api = *loaded;
    CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) return std::unexpected("cannot set up " + file + ": " + api.easy_strerror(rc));
    return &api;
}

}  // namespace

bool append(List& list, const char* line) {
    curl_slist* head = list.get_deleter().api->slist_append(list.get(), line);
    if (!head) return false;
    (void)list.release();
    // The old pointer was released rather than freed: for a non-empty list curl returns the same
    // head, and reset() on a still-owned pointer would free the list just extended.
    list.reset(head);
    return true;
}

std::expected<Api, std::string> load(const std::string& file) {
    // Drops any earlier loader message, so that a later one belongs to this load.
    dlerror();
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::unexpected(loader_error(file));
    Api api;
    // The chain stops at the first missing function, so the loader's message is about that one.
    bool all = resolve(handle, "curl_global_init", api.global_init) &&
               resolve(handle, "curl_easy_init", api.easy_init) &&
               resolve(handle, "curl_easy_setopt", api.easy_setopt) &&
               resolve(handle, "curl_easy_perform", api.easy_perform) &&
               resolve(handle, "curl_easy_getinfo", api.easy_getinfo) &&
               resolve(handle, "curl_easy_cleanup", api.easy_cleanup) &&
               resolve(handle, "curl_easy_strerror", api.easy_strerror) &&
               resolve(handle, "curl_slist_append", api.slist_append) &&
               resolve(handle, "curl_slist_free_all", api.slist_free_all) &&
               resolve(handle, "curl_url", api.url) &&
               resolve(handle, "curl_url_set", api.url_set) &&
               resolve(handle, "curl_url_get", api.url_get) &&
               resolve(handle, "curl_url_cleanup", api.url_cleanup) &&
               resolve(handle, "curl_free", api.free);
    if (!all) {
        // The text is taken before dlclose, which may replace the loader's message.
        std::string why = loader_error(file);
        dlclose(handle);
        return std::unexpected(why);
    }
    // The handle stays open for the life of the process: the table points into it.
    return api;
}

std::expected<const Api*, std::string> library() {
    // A function-local static is initialised once even when threads race, and the others wait for
    // it. A failure is stored too, so nothing retries.
    static const std::expected<const Api*, std::string> once = [] {
        auto api = open_and_set_up();
        // Logged once: every later request answers the same text to its caller.
        if (!api) logging::error("orvanta::net", api.error() + "; HTTP requests fail until restart");
        return api;
    }();
    return once;
}

bool use_library_file(std::string file) {
    std::lock_guard lock(file_mutex);
    if (started) return false;
    chosen_file = std::move(file);
    return true;
}

}  // namespace net::curl
