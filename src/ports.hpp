#pragma once
// The seam between the core and the desktop. The core reaches the desktop only
// through this interface; the GTK shell implements it in src/platform/, tests
// pass fakes (tests/support/fake_platform.hpp) that record what they were asked.

#include "models/json.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ports {

using Json = models::json::Json;

// A plain failure message of a desktop service.
template <class T>
using PortResult = std::expected<T, std::string>;

// What the desktop's image decoder made of an image. The decoder runs where a
// hostile image cannot hurt the program: in a process of its own, under limits of
// memory and time.
struct ImageCheck {
    enum class Outcome {
        Shown,        // it decodes within the limits
        TooLarge,     // more pixels than the budget (width and height say how many)
        Undecodable,  // damaged, of no known kind, or over the limits of time or memory
    };
    Outcome outcome = Outcome::Shown;
    int width = 0, height = 0;  // when known
};

class Platform {
public:
    virtual ~Platform() = default;

    // Sends one named event with a JSON payload to every page. Failures are ignored.
    virtual void emit(std::string_view event, const Json& payload) = 0;

    // The program's application-data folder (not created here).
    virtual PortResult<std::filesystem::path> app_data_dir() = 0;
    // The folder of bundled resources (CHANGELOG.md).
    virtual PortResult<std::filesystem::path> resource_dir() = 0;

    // Opens a file, folder or web address with the system opener and waits for
    // the opener to exit; a non-zero status is an error. Never via a shell.
    virtual PortResult<void> open(const std::string& target) = 0;
    // Shows the file selected in the file manager; does not wait.
    virtual PortResult<void> reveal(const std::filesystem::path& path) = 0;

    // Shows the native folder picker and blocks the calling worker thread until
    // the user chooses (a path) or cancels (nullopt). Never call on the UI thread.
    virtual std::optional<std::filesystem::path> pick_folder(const std::string& title) = 0;

    // Shows a system notification. Failures are ignored by callers.
    virtual PortResult<void> notify(const std::string& title, const std::string& body) = 0;

    // Key/value store files in the application-data folder ("ai_config.json").
    // load gives the stored object ({} when the file does not exist).
    virtual PortResult<Json> store_load(const std::string& file) = 0;
    // Replaces the file's content with the object, atomically.
    virtual PortResult<void> store_save(const std::string& file, const Json& object) = 0;

    // Credential store (Secret Service on Linux). get gives nullopt when nothing is stored.
    virtual PortResult<std::optional<std::string>> secret_get(const std::string& account) = 0;
    virtual PortResult<void> secret_set(const std::string& account, const std::string& secret) = 0;
    virtual PortResult<void> secret_delete(const std::string& account) = 0;

    // Decodes a raster image (`mime`: its type, read from its content) to a small
    // picture, to learn whether the window could show it. Blocks the calling worker
    // thread for as long as the decode takes (a few seconds at most).
    virtual ImageCheck check_image(std::string_view bytes, std::string_view mime) = 0;
};

}  // namespace ports
