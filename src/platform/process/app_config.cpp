/*
 * Turns three JSON texts into one AppConfig, and answers from it whether a plug-in command is
 * granted and which content security policy goes with a path. Parsing is all or nothing: the
 * helpers and the JSON library report trouble by throwing, and parse_app_config turns that into an
 * error text, so a half-filled configuration never gets out. Permission names from the capability
 * text are expanded through the permission sets into "plugin:command" strings, the form that
 * allows() looks up.
 */
#include "platform/process/app_config.hpp"

#include "platform/window/assets.hpp"

#include <nlohmann/json.hpp>

namespace platform {

namespace {
using Json = nlohmann::ordered_json;

// A missing key and a value that is not a string fail alike; parse_app_config catches the
// exception and puts the key's name in its error.
std::string str(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) throw std::runtime_error(std::string("missing text ") + key);
    return it->get<std::string>();
}
// The fallback covers only an absent key. A value that is present but cannot be converted to T
// throws, and the whole configuration is refused.
template <class T>
T value_or(const Json& j, const char* key, T fallback) {
    auto it = j.find(key);
    return it == j.end() ? fallback : it->get<T>();
}
}  // namespace

// The match is exact, so no entry can grant a whole plug-in by pattern.
bool AppConfig::allows(std::string_view plugin, std::string_view command) const {
    std::string id;
    id.reserve(plugin.size() + command.size() + 1);
    id.append(plugin).append(":").append(command);
    return permissions.contains(id);
}

std::string AppConfig::csp_for(std::string_view path) const {
    std::string hashes = assets::kIndexScriptHashes;
    if (path != "/index.html" || hashes.empty()) return csp;
    // Insert the hashes at the end of script-src.
    std::string out = csp;
    auto pos = out.find("script-src");
    if (pos == std::string::npos) return out;
    auto end = out.find(';', pos);
    // "script-src 'self'; img-src x" becomes "script-src 'self' HASHES; img-src x". When
    // script-src is the last directive no ";" follows, and the hashes go at the very end.
    out.insert(end == std::string::npos ? out.size() : end, " " + hashes);
    return out;
}

std::expected<AppConfig, std::string> parse_app_config(std::string_view config_text, std::string_view capability_text,
                                                       std::string_view sets_text) {
    try {
        Json config = Json::parse(config_text);
        Json capability = Json::parse(capability_text);
        Json sets = Json::parse(sets_text);
        AppConfig c;
        c.product_name = str(config, "productName");
        c.version = str(config, "version");
        c.identifier = str(config, "identifier");

        const Json& windows = config.at("app").at("windows");
        if (!windows.is_array() || windows.size() != 1) throw std::runtime_error("expected one window");
        const Json& w = windows[0];
        c.window.label = str(w, "label");
        c.window.url = str(w, "url");
        c.window.title = str(w, "title");
        c.window.width = w.at("width").get<int>();
        c.window.height = w.at("height").get<int>();
        // These fallbacks repeat the defaults in WindowConfig, so a change to one belongs in the
        // other too.
        c.window.min_width = value_or(w, "minWidth", 0);
        c.window.min_height = value_or(w, "minHeight", 0);
        c.window.center = value_or(w, "center", true);
        c.window.resizable = value_or(w, "resizable", true);
        c.window.decorations = value_or(w, "decorations", true);
        c.window.visible = value_or(w, "visible", true);
        c.window.focus = value_or(w, "focus", true);
        c.window.fullscreen = value_or(w, "fullscreen", false);
        c.window.maximized = value_or(w, "maximized", false);
        c.window.always_on_top = value_or(w, "alwaysOnTop", false);
        c.window.skip_taskbar = value_or(w, "skipTaskbar", false);

        // The ordered JSON type keeps the directives in the order of the text. {"default-src":
        // ["'self'"], "img-src": ["'self'", "data:"]} becomes "default-src 'self'; img-src 'self'
        // data:".
        for (auto& [directive, sources] : config.at("app").at("security").at("csp").items()) {
            if (!c.csp.empty()) c.csp += "; ";
            c.csp += directive;
            for (auto& s : sources) c.csp += " " + s.get<std::string>();
        }

        const Json& plugins = config.at("plugins");
        const Json& endpoints = plugins.at("updater").at("endpoints");
        // Only the first endpoint is used; an empty list is accepted and leaves the endpoint
        // empty.
        if (!endpoints.empty()) c.updater_endpoint = endpoints[0].get<std::string>();
        c.updater_pubkey = str(plugins.at("updater"), "pubkey");

        for (auto& p : capability.at("permissions")) {
            auto name = p.get<std::string>();
            auto it = sets.find(name);
            // An unknown name stops the parse instead of silently granting less.
            if (it == sets.end()) throw std::runtime_error("unknown permission " + name);
            for (auto& cmd : *it) c.permissions.insert(cmd.get<std::string>());
        }
        return c;
    } catch (const std::exception& e) {
        return std::unexpected(std::string("application configuration: ") + e.what());
    }
}

std::expected<AppConfig, std::string> build_app_config() {
    return parse_app_config(assets::blob("config"), assets::blob("capability"), assets::blob("permission_sets"));
}

}  // namespace platform
