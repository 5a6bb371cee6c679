#pragma once
// The view's two schemes: orvanta:// serves the embedded front end (and the error
// page) under the program's content policy, asset:// the stored images of the
// scope, to the program's own pages only, as images only. Every answer carries its
// headers.

#include "platform/process/app_config.hpp"
#include "platform/window/asset_scope.hpp"

#include <utility>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebContext WebKitWebContext;
typedef void* gpointer;

namespace platform {

class PageSchemes {
public:
    // `config` outlives this.
    PageSchemes(const AppConfig& config, AssetScope assets) : config(config), assets(std::move(assets)) {}
    PageSchemes(const PageSchemes&) = delete;
    PageSchemes& operator=(const PageSchemes&) = delete;

    // Registers both on `context` (secure, and orvanta:// open to CORS); this outlives it.
    void serve(WebKitWebContext* context);

private:
    static void on_app_scheme(WebKitURISchemeRequest* request, gpointer data);
    static void on_asset_scheme(WebKitURISchemeRequest* request, gpointer data);

    const AppConfig& config;
    AssetScope assets;
};

}  // namespace platform
