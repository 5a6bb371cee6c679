#include "platform/services/tray.hpp"

#include "platform/window/assets.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <fstream>

namespace platform {

namespace {

// The menu, top to bottom: an item's id and text, or a separator (no id). The
// shortcut named is the one the page takes while its window has focus.
struct Entry {
    const char* id;
    const char* text;
};
constexpr Entry kMenu[] = {
    {"capture", "Quick Capture (Ctrl+N)"},
    {nullptr, nullptr},
    {"show", "Show Window"},
    {"quit", "Quit"},
};

}  // namespace

struct Tray::Impl {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    Handler handler;
    struct Item {
        Impl* owner;
        std::string id;
    };
    std::vector<std::unique_ptr<Item>> items;

    static void on_activate(GtkMenuItem*, gpointer data) {
        auto* item = static_cast<Item*>(data);
        if (item->owner->handler) item->owner->handler(item->id);
    }

    void add(const char* id, const char* text) {
        GtkWidget* w = gtk_menu_item_new_with_label(text);
        items.push_back(std::make_unique<Item>(Item{this, id}));
        g_signal_connect(w, "activate", G_CALLBACK(on_activate), items.back().get());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }

    ~Impl() {
        if (indicator) g_object_unref(indicator);
        if (menu) g_object_unref(menu);
    }
};

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tray::~Tray() = default;

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(const std::string& icon_dir, const std::string& title,
                                                               Handler handler) {
    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(handler);

    impl->menu = gtk_menu_new();
    g_object_ref_sink(impl->menu);
    for (const Entry& e : kMenu) {
        if (e.id)
            impl->add(e.id, e.text);
        else
            gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), gtk_separator_menu_item_new());
    }
    gtk_widget_show_all(impl->menu);

    // The icon: decoded once to check it, then handed to the indicator as a file.
    auto png = assets::blob("tray_icon");
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* err = nullptr;
    bool decoded = !png.empty() &&
                   gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &err) &&
                   gdk_pixbuf_loader_close(loader, &err) && gdk_pixbuf_loader_get_pixbuf(loader) != nullptr;
    if (!decoded) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    if (!decoded) {
        std::string why = err && err->message ? err->message : "empty image";
        if (err) g_error_free(err);
        return std::unexpected("tray icon: " + why);
    }
    std::error_code ec;
    std::filesystem::create_directories(icon_dir, ec);
    const std::string icon_path = icon_dir + "/orvanta-tray.png";
    {
        std::ofstream f(icon_path, std::ios::binary | std::ios::trunc);
        f.write(png.data(), static_cast<std::streamsize>(png.size()));
        if (!f) return std::unexpected("tray icon: cannot write " + icon_path);
    }

    impl->indicator = app_indicator_new(std::string(kId).c_str(), icon_path.c_str(),
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!impl->indicator) return std::unexpected("tray icon: the indicator could not be created");
    // What a screen reader reads for the icon, and the title that hosts show as its
    // tooltip (the item offers no tooltip property of its own).
    app_indicator_set_icon_full(impl->indicator, icon_path.c_str(), title.c_str());
    app_indicator_set_title(impl->indicator, title.c_str());
    app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(impl->indicator, GTK_MENU(impl->menu));
    return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

}  // namespace platform
