/*
 * Answers the page's plug-in calls: each passes a depth check and a permission check, then a chain
 * of comparisons on "plugin.method" picks the action. Quick actions reply before call() returns, a
 * file dialog replies from its callback, and updater work runs as a runtime task that replies when
 * done. Ending or restarting the program sends no reply when it succeeds. A check and a later
 * installation share the update that was found, guarded by a mutex.
 */
#include "platform/process/plugins.hpp"

#include "logging.hpp"
#include "models/json.hpp"
#include "platform/services/analytics.hpp"
#include "platform/services/dialogs.hpp"
#include "platform/services/gtk_platform.hpp"
#include "platform/process/main_loop.hpp"
#include "platform/services/notifications.hpp"
#include "platform/window/screen_reader.hpp"
#include "runtime.hpp"

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <mutex>

namespace platform {

namespace {
using models::json::dump;
void ok(const PageReply& r, const Json& v) { r(true, dump(v)); }
// The reason is wrapped as a JSON string, so the page receives valid JSON for failures as well as
// for results.
void fail(const PageReply& r, const std::string& why) { r(false, dump(Json(why))); }

// "isPermissionGranted" becomes "is_permission_granted". Only ASCII capitals change, and each gets
// its own underscore.
std::string snake(const std::string& camel) {
    std::string out;
    for (char c : camel) {
        if (c >= 'A' && c <= 'Z') {
            out += '_';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// A missing key and a value of another type both read as empty text, so callers cannot tell them
// apart.
std::string text_arg(const Json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}
bool flag_arg(const Json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

// The update found by the last check; download-and-install works on it.
std::mutex g_update_mutex;
// Empty until a check finds an update. It is read and written on runtime tasks, so it is touched
// only under g_update_mutex.
std::optional<updater::Update> g_update;
}  // namespace

std::string Plugins::permission_for(const std::string& plugin, const std::string& method) {
    // Methods whose permission does not follow the snake-case rule: "notification.send" would give
    // "notification:send", but the permission it needs is "notification:notify".
    static const std::map<std::string, std::string> renamed{
        {"app.getVersion", "app:version"},
        {"notification.send", "notification:notify"},
        {"process.relaunch", "process:restart"},
        {"analytics.track", "analytics:track_event"},
    };
    if (auto it = renamed.find(plugin + "." + method); it != renamed.end()) return it->second;
    return plugin + ":" + snake(method);
}

void Plugins::call(const std::string& plugin, const std::string& method, Json args, PageReply reply) {
    if (models::json::nesting_depth(args) > models::json::kMaxDepth)
        return fail(reply, "invalid args for plug-in call `" + plugin + "." + method + "`: nested deeper than " +
                               std::to_string(models::json::kMaxDepth) + " levels");
    const std::string permission = permission_for(plugin, method);
    // Both the table and the general rule produce a colon, so the split finds one.
    const auto colon = permission.find(':');
    // Without a configuration every call is refused. Past this point d_.config is not null, which
    // app.getVersion relies on.
    if (!d_.config || !d_.config->allows(permission.substr(0, colon), permission.substr(colon + 1))) {
        fail(reply, plugin + "." + method + " not allowed. Permissions associated with this command: " + permission);
        return;
    }
    const std::string id = plugin + "." + method;

    // Both permission questions have fixed answers; the user is not asked.
    if (id == "notification.isPermissionGranted") return ok(reply, true);
    if (id == "notification.requestPermission") return ok(reply, "granted");
    if (id == "notification.send") {
        auto shown = notifications::show(text_arg(args, "title"), text_arg(args, "body"));
        if (!shown) return fail(reply, shown.error());
        return ok(reply, nullptr);
    }
    if (id == "dialog.open") {
        dialogs::OpenOptions o;
        o.title = text_arg(args, "title");
        o.directory = flag_arg(args, "directory");
        o.multiple = flag_arg(args, "multiple");
        o.default_path = text_arg(args, "defaultPath");
        if (auto f = args.find("filters"); f != args.end() && f->is_array()) {
            for (auto& item : *f) {
                // Malformed entries are skipped instead of failing the call: a filter that is not
                // an object is dropped, and so is an extension that is not text. A filter left
                // without extensions is still passed on.
                if (!item.is_object()) continue;
                dialogs::Filter filter{text_arg(item, "name"), {}};
                if (auto e = item.find("extensions"); e != item.end() && e->is_array())
                    for (auto& ext : *e)
                        if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
                o.filters.push_back(std::move(filter));
            }
        }
        // A window that is missing or no longer alive gives a dialog without a parent.
        GtkWindow* parent = d_.window && d_.window->alive() ? GTK_WINDOW(d_.window->widget()) : nullptr;
        const bool multiple = o.multiple;
        // The callback keeps its own copies of the reply and the flag, as it may run after this
        // call has returned. No choice gives null, a single choice gives a plain string, and with
        // `multiple` even one path comes back as an array.
        dialogs::open(parent, o, [reply, multiple](std::vector<std::string> paths) {
            if (paths.empty()) return ok(reply, nullptr);
            if (!multiple) return ok(reply, paths.front());
            ok(reply, Json(paths));
        });
        return;
    }
    if (id == "app.getVersion") return ok(reply, d_.config->version);
    if (id == "os.platform") return ok(reply, "linux");
    if (id == "window.show") {
        if (d_.window) d_.window->show();
        return ok(reply, nullptr);
    }
    if (id == "window.setFocus") {
        if (d_.window) d_.window->focus();
        return ok(reply, nullptr);
    }
    if (id == "screenReader.isRunning") return ok(reply, d_.screen_reader && d_.screen_reader->running());
    if (id == "screenReader.announce") {
        if (d_.screen_reader) d_.screen_reader->announce(text_arg(args, "message"));
        return ok(reply, nullptr);
    }
    if (id == "process.exit") {
        int code = 0;
        // A missing code, or one that is not an integer, counts as 0.
        if (auto c = args.find("code"); c != args.end() && c->is_number_integer()) code = c->get<int>();
        if (d_.exit) d_.exit(code);
        return;
    }
    if (id == "process.relaunch") {
        // An empty string means that the restart is under way; any other text is the reason it
        // cannot happen and goes back to the page.
        std::string why = d_.relaunch ? d_.relaunch() : "cannot restart";
        if (why.empty()) return;  // the program ends, and starts again
        return fail(reply, why);
    }
    if (id == "analytics.track") {
        std::string name = text_arg(args, "event");
        Json props = Json::object();
        if (auto p = args.find("properties"); p != args.end()) props = std::move(*p);
        // The trip through text converts the properties to the plain nlohmann::json that is passed
        // to track.
        if (d_.analytics) d_.analytics->track(name, nlohmann::json::parse(props.dump()));
        return ok(reply, nullptr);
    }
    if (id == "updater.check" || id == "updater.downloadAndInstall") {
        if (!d_.runtime) return fail(reply, "the updater is not available");
        // The task takes copies and does not capture `this`, so it does not depend on the Plugins
        // object. The platform is copied only as a pointer, so what it points to must outlive the
        // task.
        auto options = d_.updater;
        GtkPlatform* platform = d_.platform;
        const bool install = id == "updater.downloadAndInstall";
        d_.runtime->spawn([options, platform, install, reply] {
            if (!install) {
                auto found = updater::check(options);
                if (!found) return fail(reply, found.error());
                {
                    std::lock_guard l(g_update_mutex);
                    // A check that finds nothing also stores its empty result, so an earlier find
                    // is forgotten. A check that fails has returned above and leaves the earlier
                    // find in place.
                    g_update = *found;
                }
                if (!*found) return ok(reply, nullptr);
                const auto& u = **found;
                return ok(reply, Json{{"version", u.version},
                                      {"currentVersion", u.current_version},
                                      {"body", u.body},
                                      {"date", u.date}});
            }
            std::optional<updater::Update> update;
            {
                std::lock_guard l(g_update_mutex);
                // Copied out so that the lock is not held during the download.
                update = g_update;
            }
            // With no remembered update, the installation does its own check and uses the result
            // directly, without storing it.
            if (!update) {
                auto found = updater::check(options);
                if (!found) return fail(reply, found.error());
                if (!*found) return fail(reply, "no update is available");
                update = *found;
            }
            auto emit = [platform](Json payload) {
                if (platform) platform->emit("updater://progress", payload);
            };
            // "Started" waits for the first chunk, because the total size arrives with it. Chunks
            // of 100 and 50 bytes out of 150 give Started 150, Progress 100, Progress 50, and then
            // Finished. An unknown total is sent as null.
            bool started = false;
            auto package = updater::download(options, *update, [&](std::uint64_t chunk, std::optional<std::uint64_t> total) {
                if (!started) {
                    started = true;
                    Json s{{"event", "Started"}};
                    s["contentLength"] = total ? Json(*total) : Json(nullptr);
                    emit(s);
                }
                emit(Json{{"event", "Progress"}, {"chunkLength", chunk}});
            });
            if (!package) return fail(reply, package.error());
            // This marks the end of the download only. Installation can still fail, so the page
            // learns the outcome from the reply.
            emit(Json{{"event", "Finished"}});
            auto installed = updater::install(options.executable, *package);
            if (!installed) return fail(reply, installed.error());
            logging::info("orvanta::updater", "installed version " + logging::quoted(update->version, 64));
            ok(reply, nullptr);
        });
        return;
    }
    // Reached by a call that has its permission but matches no branch above.
    fail(reply, "unknown plug-in command " + id);
}

}  // namespace platform
