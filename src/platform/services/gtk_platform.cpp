/*
 * Implements the core's platform interface by passing calls on to the desktop services and by
 * working out the standard folders. Calls that touch GTK are handed to the main loop: emit() posts
 * and returns, while pick_folder() posts and then waits for the answer. Posted work looks up the
 * attached window when it runs, so a window that is missing or closed by then is handled there.
 * Store files, secrets and image checks run on the calling thread.
 */
#include "platform/services/gtk_platform.hpp"

#include "logging.hpp"
#include "opener.hpp"
#include "platform/services/dialogs.hpp"
#include "platform/services/image_decoder.hpp"
#include "platform/services/kv_store.hpp"
#include "platform/process/main_loop.hpp"
#include "platform/services/notifications.hpp"
#include "platform/services/secrets.hpp"
#include "platform/services/system.hpp"
#include "platform/window/web_window.hpp"

#include <gtk/gtk.h>

#include <future>
#include <unistd.h>

namespace platform {

namespace {
std::filesystem::path xdg_dir(const char* var, const char* fallback) {
    const char* v = ::getenv(var);
    // A relative value is ignored, as the XDG base directory rules ask, and the fallback below the
    // home folder is used.
    if (v && *v == '/') return v;
    const char* home = ::getenv("HOME");
    // HOME comes first when it is set and not empty; GLib's lookup covers a session without it.
    // With HOME=/home/u and the fallback ".cache" the result is /home/u/.cache.
    return std::filesystem::path(home && *home ? home : g_get_home_dir()) / fallback;
}
}  // namespace

std::filesystem::path default_app_data_dir(const std::string& identifier) {
    return xdg_dir("XDG_DATA_HOME", ".local/share") / identifier;
}

std::filesystem::path default_cache_dir(const std::string& identifier) {
    return xdg_dir("XDG_CACHE_HOME", ".cache") / identifier;
}

std::filesystem::path default_resource_dir() {
    std::error_code ec;
    // The kernel's link names the running executable whatever the working folder or the command
    // typed. If it cannot be read, the result is an empty path.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return resource_dir_beside(exe);
}

std::filesystem::path resource_dir_beside(const std::filesystem::path& executable) {
    const auto bin = executable.parent_path();
    std::error_code ec;
    // The error_code overload does not throw; a failed check counts as "not there" and selects the
    // installed layout, so /usr/bin/orvanta leads to /usr/share/orvanta.
    if (std::filesystem::exists(bin / "CHANGELOG.md", ec)) return bin;
    return bin.parent_path() / "share" / "orvanta";
}

// store_ is built from data_dir_ by its default initialiser, so data_dir_ has to stay declared
// before it in the class.
GtkPlatform::GtkPlatform(std::string identifier, std::filesystem::path data_dir, std::filesystem::path resource_dir)
    : identifier_(std::move(identifier)), data_dir_(std::move(data_dir)), resource_dir_(std::move(resource_dir)) {}

void GtkPlatform::emit(std::string_view event, const ports::Json& payload) {
    // The event name is copied into a string because the view may dangle by the time the task
    // runs. The task also holds this, so the platform object must outlive the posted work.
    main_loop::post([this, name = std::string(event), payload] {
        if (WebWindow* w = window_.load(); w && w->alive()) w->emit(name, payload);
    });
}

ports::PortResult<std::filesystem::path> GtkPlatform::app_data_dir() {
    if (data_dir_.empty()) return std::unexpected("no home folder");
    return data_dir_;
}

ports::PortResult<std::filesystem::path> GtkPlatform::resource_dir() { return resource_dir_; }

ports::PortResult<void> GtkPlatform::open(const std::string& target) { return opener::open(target); }

ports::PortResult<void> GtkPlatform::reveal(const std::filesystem::path& path) { return system::reveal(path); }

std::optional<std::filesystem::path> GtkPlatform::pick_folder(const std::string& title) {
    // The answer arrives through the main loop, which the wait below would block.
    if (main_loop::is_main_thread()) return std::nullopt;  // would wait for itself
    // Shared because dialogs::open() takes a std::function, which needs a copyable callable, and a
    // promise can only be moved.
    auto chosen = std::make_shared<std::promise<std::vector<std::string>>>();
    auto result = chosen->get_future();
    main_loop::post([this, title, chosen] {
        WebWindow* w = window_.load();
        // Without a living window the dialog opens with no parent.
        GtkWindow* parent = w && w->alive() ? GTK_WINDOW(w->widget()) : nullptr;
        dialogs::OpenOptions o;
        o.title = title;
        o.directory = true;
        dialogs::open(parent, o, [chosen](std::vector<std::string> paths) { chosen->set_value(std::move(paths)); });
    });
    // Blocks the calling thread until the user answers; there is no timeout. Both lambdas capture
    // the promise by shared pointer, so it lives until the callback has set it.
    auto paths = result.get();
    // An empty list means the dialog was cancelled.
    if (paths.empty()) return std::nullopt;
    return std::filesystem::path(paths.front());
}

ports::PortResult<void> GtkPlatform::notify(const std::string& title, const std::string& body) {
    auto shown = main_loop::call([&] { return notifications::show(title, body); });
    if (!shown) return std::unexpected(shown.error());
    return {};
}

ports::PortResult<ports::Json> GtkPlatform::store_load(const std::string& file) {
    return store_.load(file);
}

ports::PortResult<void> GtkPlatform::store_save(const std::string& file, const ports::Json& object) {
    return store_.save(file, object);
}

ports::PortResult<std::optional<std::string>> GtkPlatform::secret_get(const std::string& account) {
    return secrets::get(identifier_, account);
}

ports::PortResult<void> GtkPlatform::secret_set(const std::string& account, const std::string& secret) {
    return secrets::set(identifier_, account, secret);
}

ports::PortResult<void> GtkPlatform::secret_delete(const std::string& account) {
    return secrets::remove(identifier_, account);
}

ports::ImageCheck GtkPlatform::check_image(std::string_view bytes, std::string_view mime) {
    // Decoded to a thumbnail: a damaged image or one that never finishes fails
    // here as it would in a tile.
    constexpr int kEdge = 128;
    // Runs the full decode in the helper process and blocks until it ends. The thumbnail itself is
    // dropped; the outcome and the size are what count.
    auto decoded = decode_image(bytes, mime, kEdge);
    // Starts as Undecodable, so the switch changes the outcome for the two other cases and just
    // logs this one.
    ports::ImageCheck check{ports::ImageCheck::Outcome::Undecodable, decoded.width, decoded.height};
    switch (decoded.outcome) {
        case DecodedImage::Outcome::Ok: check.outcome = ports::ImageCheck::Outcome::Shown; break;
        case DecodedImage::Outcome::TooLarge: check.outcome = ports::ImageCheck::Outcome::TooLarge; break;
        case DecodedImage::Outcome::Undecodable: logging::info("orvanta::images", "an uploaded image is refused: " + decoded.detail); break;
    }
    return check;
}

}  // namespace platform
