#pragma once
// The tray icon and its menu: "Quick Capture (Ctrl+N)", a separator, "Show Window", "Quit".

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class Tray {
public:
    // Called on the main thread with the clicked item's id: "capture", "show" or "quit".
    using Handler = std::function<void(std::string_view id)>;

    // Builds the icon (written to `icon_dir`, described and titled `title`) and the
    // menu. Any failure is returned.
    static std::expected<std::unique_ptr<Tray>, std::string> create(const std::string& icon_dir,
                                                                    const std::string& title, Handler handler);
    ~Tray();

    // The indicator's id; its menu is at /org/ayatana/NotificationItem/<id>/Menu.
    static constexpr std::string_view kId = "orvanta";

    struct Impl;

private:
    explicit Tray(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
