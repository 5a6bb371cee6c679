// orvanta-thumbnailer: decodes one image, in a process of its own, for the window.
//
//     orvanta-thumbnailer MIME EDGE < image
//
// The loader is the one for MIME (the type the program read from the content);
// no other is tried. As soon as the loader knows the size, "WIDTH HEIGHT\n" is
// written to standard output; an image of more pixels than the budget ends the
// process there, before anything of its pixels is held. With EDGE 0 nothing more
// is done. Otherwise the image is decoded straight to a picture whose longer side
// is at most EDGE pixels, turned as its camera said and written as PNG after the
// size line.
//
// The program that starts it sets its limits (address space, CPU time) and kills
// it at a deadline; this process trusts nothing of its input and holds no other file.

#include "platform/thumbnailer/protocol.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace platform::thumbnailer;

bool write_all(std::string_view s) {
    while (!s.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, s.data(), s.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool read_input(std::string& out) {
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > kMaxInputBytes) return false;
    }
}

struct Want {
    int edge = 0;
};

void on_size(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    const int edge = static_cast<Want*>(data)->edge;
    if (width <= 0 || height <= 0) _exit(kExitUndecodable);
    char line[64];
    auto end = std::to_chars(line, line + 24, width).ptr;
    *end++ = ' ';
    end = std::to_chars(end, end + 24, height).ptr;
    *end++ = '\n';
    if (!write_all(std::string_view(line, static_cast<std::size_t>(end - line)))) _exit(kExitUndecodable);
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixels) _exit(kExitTooLarge);
    if (edge == 0) _exit(kExitOk);
    const int longer = std::max(width, height);
    if (longer <= edge) return;
    const double scale = static_cast<double>(edge) / longer;
    gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * scale + 0.5)),
                               std::max(1, static_cast<int>(height * scale + 0.5)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return kExitUsage;
    const std::string_view mime = argv[1];
    if (!is_decoded_type(mime)) return kExitUsage;
    Want want;
    const std::string_view edge_text = argv[2];
    auto [end, ec] = std::from_chars(edge_text.data(), edge_text.data() + edge_text.size(), want.edge);
    if (ec != std::errc() || end != edge_text.data() + edge_text.size() || want.edge < 0 || want.edge > kMaxEdge)
        return kExitUsage;

    std::string bytes;
    if (!read_input(bytes)) return kExitUndecodable;

    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type(std::string(mime).c_str(), &error);
    if (!loader) {
        g_clear_error(&error);
        return kExitNoLoader;
    }
    g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size), &want);
    // Fed in small pieces: the size comes before the loader holds any pixels.
    bool read = true;
    constexpr std::size_t kPiece = 4096;
    for (std::size_t at = 0; read && at < bytes.size(); at += kPiece) {
        const auto n = std::min(kPiece, bytes.size() - at);
        read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), n, &error);
    }
    read = gdk_pixbuf_loader_close(loader, read ? &error : nullptr) && read;
    g_clear_error(&error);
    GdkPixbuf* decoded = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!decoded) return kExitUndecodable;
    if (want.edge == 0) return kExitOk;  // a loader that never told the size
    if (std::max(gdk_pixbuf_get_width(decoded), gdk_pixbuf_get_height(decoded)) > want.edge) return kExitUndecodable;
    GdkPixbuf* turned = gdk_pixbuf_apply_embedded_orientation(decoded);
    gchar* png = nullptr;
    gsize size = 0;
    const bool saved =
        turned && gdk_pixbuf_save_to_buffer(turned, &png, &size, "png", nullptr, "compression", "1", nullptr);
    const bool sent = saved && write_all(std::string_view(png, size));
    g_free(png);
    if (turned) g_object_unref(turned);
    g_object_unref(loader);
    return sent ? kExitOk : kExitUndecodable;
}
