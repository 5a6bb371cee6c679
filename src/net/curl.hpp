#pragma once
// libcurl, loaded when the first HTTP request needs it rather than at start: the
// program does not link it, so a session that makes no request never maps it
// and the TLS libraries under it. curl's own header gives the types and
// constants; the functions are reached through the table below.

#include <curl/curl.h>

#include <expected>
#include <memory>
#include <string>

namespace net::curl {

// The library the program loads.
inline constexpr const char* kLibraryFile = "libcurl.so.4";

// The libcurl functions this program calls, resolved from one loaded library.
// The variadic ones keep their variadic type, so options pass as in a direct call.
struct Api {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_free) free = nullptr;
};

// Owners that free through the library that made the object.
struct EasyDeleter {
    const Api* api;
    void operator()(CURL* c) const { api->easy_cleanup(c); }
};
struct ListDeleter {
    const Api* api;
    void operator()(curl_slist* l) const { api->slist_free_all(l); }
};
struct UrlDeleter {
    const Api* api;
    void operator()(CURLU* u) const { api->url_cleanup(u); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;

inline Easy make_easy(const Api& api) { return Easy(api.easy_init(), EasyDeleter{&api}); }
inline Url make_url(const Api& api) { return Url(api.url(), UrlDeleter{&api}); }
inline List make_list(const Api& api) { return List(nullptr, ListDeleter{&api}); }
// Adds one header line; false (the list unchanged) when out of memory.
bool append(List& list, const char* line);

// Opens `file` and resolves every function of Api, without setting the library
// up. On failure nothing stays loaded and the text names the file and the
// loader's reason (dlerror()).
std::expected<Api, std::string> load(const std::string& file);

// The program's libcurl: loaded and globally set up by the first call (once,
// whichever thread comes first), then the same table for the whole process.
// When it cannot be loaded, every call answers the same error text and the
// caller's request fails with it.
std::expected<const Api*, std::string> library();

// Tests only: the file the first library() call loads instead of kLibraryFile.
// False (and nothing changed) once library() has run.
bool use_library_file(std::string file);

}  // namespace net::curl
