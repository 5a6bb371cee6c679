#pragma once
// The desktop behind the core's ports: events to the page, the folders, the
// system opener and file manager, the folder picker, notifications, store files
// and the credential store.

#include "platform/services/kv_store.hpp"
#include "ports.hpp"

#include <atomic>
#include <filesystem>
#include <string>

namespace platform {

class WebWindow;

// The application-data folder: $XDG_DATA_HOME/<identifier>, ~/.local/share/<identifier> when unset.
std::filesystem::path default_app_data_dir(const std::string& identifier);
// $XDG_CACHE_HOME/<identifier>, ~/.cache/<identifier> when unset.
std::filesystem::path default_cache_dir(const std::string& identifier);
// Bundled resources: next to the executable when CHANGELOG.md is there (a build
// tree), else share/orvanta beside the executable's folder (<prefix>/bin/orvanta
// reads <prefix>/share/orvanta), wherever the program was installed.
std::filesystem::path default_resource_dir();
std::filesystem::path resource_dir_beside(const std::filesystem::path& executable);

class GtkPlatform : public ports::Platform {
public:
    GtkPlatform(std::string identifier, std::filesystem::path data_dir, std::filesystem::path resource_dir);

    // The window that receives events and parents dialogs (main thread).
    void attach_window(WebWindow* window) { window_.store(window); }

    void emit(std::string_view event, const ports::Json& payload) override;
    ports::PortResult<std::filesystem::path> app_data_dir() override;
    ports::PortResult<std::filesystem::path> resource_dir() override;
    ports::PortResult<void> open(const std::string& target) override;
    ports::PortResult<void> reveal(const std::filesystem::path& path) override;
    std::optional<std::filesystem::path> pick_folder(const std::string& title) override;
    ports::PortResult<void> notify(const std::string& title, const std::string& body) override;
    ports::PortResult<ports::Json> store_load(const std::string& file) override;
    ports::PortResult<void> store_save(const std::string& file, const ports::Json& object) override;
    ports::PortResult<std::optional<std::string>> secret_get(const std::string& account) override;
    ports::PortResult<void> secret_set(const std::string& account, const std::string& secret) override;
    ports::PortResult<void> secret_delete(const std::string& account) override;
    ports::ImageCheck check_image(std::string_view bytes, std::string_view mime) override;

private:
    std::string identifier_;
    std::filesystem::path data_dir_, resource_dir_;
    KvStore store_{data_dir_};  // each store file read once per run, then kept in memory
    std::atomic<WebWindow*> window_{nullptr};
};

}  // namespace platform
