#include "platform/window/long_answer.hpp"
#include "platform/window/web_extension/messages.hpp"

#include "logging.hpp"
#include "platform/gobj.hpp"
#include "platform/process/main_loop.hpp"
#include "platform/window/navigation.hpp"
#include "platform/window/shown_page.hpp"

#include <webkit2/webkit2.h>
#include <gio/gunixfdlist.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
constexpr std::string_view kTarget = "orvanta::platform::window";
// Answers of models::json::kLongAnswer bytes and more reach the page as bytes, in
// parts: each part written to a sealed memory file whose descriptor goes to the web
// process in a user message of its own, where the program's web extension hands the
// bytes to the host object (no UTF-16 text on the way), which parses each part as it
// comes. A list's parts leave while the command writes the rest of it. Shorter
// answers, and every answer while the extension has not reported in, travel inside
// the message's reply text. Measured here: the reply text is as fast for 0.45 MB,
// the bytes faster from 1.1 MB on (1.9x at 2.2 MB).
constexpr const char* kBytesMessage = extension_messages::kReply;

// A part of a long answer in a sealed memory file (its size and bytes can no longer change).
struct AnswerFile {
    int fd = -1;
    bool ascii = false;  // every byte below 0x80
    AnswerFile() = default;
    AnswerFile(const AnswerFile&) = delete;
    AnswerFile& operator=(const AnswerFile&) = delete;
    ~AnswerFile() {
        if (fd >= 0) close(fd);
    }

    // `piece`: the text is a run of a list's elements with the byte before and after
    // them (see models::json::PartSink); the file holds them as a list of their own,
    // those two bytes turned into brackets. Null when the file cannot be made.
    static std::shared_ptr<AnswerFile> make(std::string_view json, bool piece) {
        auto file = std::make_shared<AnswerFile>();
        file->ascii = all_ascii(json);
        file->fd = memfd_create("orvanta-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (file->fd < 0) return fail("cannot make a memory file");
        if (piece && json.size() >= 2) {
            if (!write_all(file->fd, "[") || !write_all(file->fd, json.substr(1, json.size() - 2)) ||
                !write_all(file->fd, "]"))
                return fail("cannot write a memory file");
        } else if (!write_all(file->fd, json)) {
            return fail("cannot write a memory file");
        }
        if (fcntl(file->fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
            return fail("cannot seal a memory file");
        return file;
    }

private:
    static bool all_ascii(std::string_view text) {
        std::uint64_t high = 0;
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            high |= word;
        }
        for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
        return (high & 0x8080808080808080ULL) == 0;
    }

    static bool write_all(int fd, std::string_view text) {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    static std::shared_ptr<AnswerFile> fail(const char* what) {
        logging::error(kTarget, std::string(what) + " for a long answer: " + std::strerror(errno));
        return nullptr;
    }
};

// Hands part `index` of call `id`'s long answer to the web extension of the page,
// which gives its bytes to the host object. Only while the view shows the
// program's own page load `doc` and its extension has reported in.
bool send_part(const ShownPage& page, std::int64_t id, std::uint64_t doc, std::uint32_t index, bool last,
               const AnswerFile& file) {
    const char* uri = page.view ? webkit_web_view_get_uri(page.view) : nullptr;
    if (doc != page.document || !page.extension_ready->load() || !uri || !is_own_page(uri) || id < 0) return false;
    GUnixFDList* fds = g_unix_fd_list_new();
    GError* error = nullptr;
    const int fd_index = g_unix_fd_list_append(fds, file.fd, &error);  // a duplicate
    if (fd_index < 0) {
        logging::error(kTarget, "cannot hand an answer to the page: " + error_text(error));
        g_clear_error(&error);
        g_object_unref(fds);
        return false;
    }
    GVariant* params = g_variant_new("(tuhbb)", static_cast<guint64>(id), index, fd_index, last ? TRUE : FALSE,
                                     file.ascii ? TRUE : FALSE);
    webkit_web_view_send_message_to_page(page.view, webkit_user_message_new_with_fd_list(kBytesMessage, params, fds),
                                         nullptr, nullptr, nullptr);
    g_object_unref(fds);
    return true;
}
}  // namespace

LongAnswer::LongAnswer(std::shared_ptr<Window> window, std::int64_t id, std::uint64_t document)
    : window_(std::move(window)), id_(id), document_(document) {}

bool LongAnswer::open() { return window_ && window_->ready->load() && id_ >= 0 && !refused_->load(); }

bool LongAnswer::part(std::string_view text, bool last) {
    if (refused_->load()) return false;
    // One part alone is the whole text; more are pieces of a list.
    auto file = AnswerFile::make(text, parts_ > 0 || !last);
    if (!file) {
        refused_->store(true);
        return false;
    }
    const std::uint32_t index = parts_++;
    main_loop::post([page = window_->page, refused = refused_, id = id_, doc = document_, index, last,
                     file = std::move(file)] {
        auto shown = page.lock();
        if (refused->load() || !shown || !send_part(*shown, id, doc, index, last, *file)) refused->store(true);
    });
    return true;
}

std::string LongAnswer::refused_text() const {
    return "{\"id\":" + std::to_string(id_) + ",\"ok\":false,\"error\":\"the page changed before the answer arrived\"}";
}

std::string LongAnswer::finish(bool ok, std::string json) {
    std::string head = "{\"id\":" + std::to_string(id_);
    auto bytes = [&] {
        bytes_ = true;
        return head + ",\"ok\":true,\"bytes\":true}";
    };
    if (parts_ > 0) {
        if (!ok) return head + ",\"ok\":false,\"error\":" + json + "}";
        return refused_->load() ? refused_text() : bytes();
    }
    if (ok && json.size() >= models::json::kLongAnswer && open()) {
        // Not written in parts: cut between the elements of a list, else one part.
        const auto cuts = models::json::array_splits(json, models::json::kPartSize);
        bool sent = true;
        if (cuts.size() > 2) {
            for (std::size_t i = 0; sent && i + 1 < cuts.size(); ++i)
                sent = part(std::string_view(json).substr(cuts[i], cuts[i + 1] - cuts[i] + 1), i + 2 == cuts.size());
        } else {
            sent = part(json, true);
        }
        if (sent) return bytes();
        if (parts_ > 0) return refused_text();
        // Nothing went: the text goes inside the reply.
    }
    return head + (ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":") + (json.empty() ? std::string("null") : json) +
           "}";
}

}  // namespace platform
