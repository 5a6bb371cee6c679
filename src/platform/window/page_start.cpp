#include "platform/window/page_start.hpp"

#include "platform/window/assets.hpp"
#include "platform/window/shown_page.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform {

namespace {
// How long the scripts wait for the first frame of a window that shows but draws
// nothing (covered, on another workspace).
constexpr guint kFrameWaitMs = 1000;
constexpr const char* kStartMessage = extension_messages::kStart;

// Runs one of the program's scripts in the page. No result is asked for.
void evaluate(WebKitWebView* view, const char* name, const char* world) {
    std::string source(assets::blob(name));
    webkit_web_view_evaluate_javascript(view, source.c_str(), static_cast<gssize>(source.size()), world, nullptr,
                                        nullptr, nullptr, nullptr);
}
}  // namespace

PageStart::PageStart(ShownPage& page, std::function<void()> started)
    : page_(page), on_started_(std::move(started)) {}

PageStart::~PageStart() { stop(); }

void PageStart::load_started() {
    stop();
    started_ = false;
}

void PageStart::load_committed(bool own) {
    if (warm_ && own && !started_) start();
}

void PageStart::load_finished(bool own) {
    if (started_ || !own || !page_.view) return;
    stop();
    // A hidden window draws no frame: nothing to wait for.
    if (!gtk_widget_get_mapped(GTK_WIDGET(page_.view))) {
        start();
        return;
    }
    wait_for_frame();
}

void PageStart::wait_for_frame() {
    // The frame is drawn when the view has drawn; the scripts go once that draw is
    // done, so that the frame is not held back by their start.
    draw_view_ = page_.view;
    g_object_add_weak_pointer(G_OBJECT(draw_view_), reinterpret_cast<gpointer*>(&draw_view_));
    draw_handler_ = g_signal_connect_after(
        draw_view_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
            auto* self = static_cast<PageStart*>(data);
            if (!self->idle_)
                self->idle_ = g_idle_add(
                    [](gpointer d) -> gboolean {
                        auto* s = static_cast<PageStart*>(d);
                        s->idle_ = 0;
                        s->start();
                        return G_SOURCE_REMOVE;
                    },
                    self);
            return FALSE;
        }),
        this);
    timer_ = g_timeout_add(kFrameWaitMs, [](gpointer data) -> gboolean {
        auto* self = static_cast<PageStart*>(data);
        self->timer_ = 0;
        self->start();
        return G_SOURCE_REMOVE;
    }, this);
}

void PageStart::start() {
    stop();
    if (started_ || !page_.view || !page_.own_page_shown.load()) return;
    started_ = true;
    warm_ = true;
    // The web extension runs them in the web process (see page_scripts.hpp). Without
    // it they run from here, in the same order: the host object, the bridge in its
    // private world, the starter.
    if (page_.extension_ready->load()) {
        const std::string host(assets::blob("host_script")), bridge(assets::blob("bridge_script")),
            starter(assets::blob("start_script"));
        webkit_web_view_send_message_to_page(
            page_.view,
            webkit_user_message_new(kStartMessage,
                                    g_variant_new("(sss)", host.c_str(), bridge.c_str(), starter.c_str())),
            nullptr, nullptr, nullptr);
    } else {
        evaluate(page_.view, "host_script", nullptr);
        evaluate(page_.view, "bridge_script", kWorld);
        evaluate(page_.view, "start_script", nullptr);
    }
    if (on_started_) on_started_();
}

void PageStart::stop() {
    if (draw_view_) {
        if (draw_handler_) g_signal_handler_disconnect(draw_view_, draw_handler_);
        g_object_remove_weak_pointer(G_OBJECT(draw_view_), reinterpret_cast<gpointer*>(&draw_view_));
        draw_view_ = nullptr;
    }
    draw_handler_ = 0;
    if (idle_) g_source_remove(idle_);
    idle_ = 0;
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
}

}  // namespace platform
