/*
 * Hands image bytes to a helper process and turns its output and exit status into a DecodedImage.
 * decode_image() checks the type and edge, takes a decode slot, writes the bytes to a memory file
 * that becomes the child's standard input, and collects its standard output through a pipe. The
 * answer is a line with the size followed by PNG bytes; take_size() strips the line, and the rest
 * is the picture. The child is reaped before its status is judged.
 */
#include "platform/services/image_decoder.hpp"

#include "logging.hpp"
#include "platform/thumbnailer/protocol.hpp"

#include <glib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <semaphore>
#include <string>
#include <utility>

namespace platform {

namespace {

namespace th = thumbnailer;

// The largest answer read from a decoder: a PNG of the largest edge, with room.
constexpr std::size_t kMostOutput = 80u * 1024 * 1024;

// Shared by the whole process: a fourth caller blocks in acquire() until a running decode gives
// its slot back.
std::counting_semaphore<kMostDecodesAtOnce> running{kMostDecodesAtOnce};

// Owns one descriptor and closes it on scope exit, so the early returns in decode_image() leak
// nothing. A value of -1 means nothing to close.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The input as a sealed in-memory file: the decoder reads it as its standard
// input, and the program never blocks on a pipe the decoder does not read.
int input_file(std::string_view bytes) {
    const int fd = ::memfd_create("orvanta-image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than offered, so the loop goes on from done; an interrupted
        // call is repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    (void)::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    // The child inherits the file offset, which the writes left at the end. Without the rewind it
    // would read an empty input.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct ChildLimits {
    rlim_t address_space;
    rlim_t cpu_seconds;
};

// In the child between fork and exec: system calls only.
void limit_child(gpointer data) {
    const auto* l = static_cast<const ChildLimits*>(data);
    // The soft and hard limits are equal, so the child cannot raise its address space again. An
    // allocation beyond it fails inside the child.
    const rlimit as{l->address_space, l->address_space};
    (void)::setrlimit(RLIMIT_AS, &as);
    // SIGXCPU at the soft limit, SIGKILL a second later.
    const rlimit cpu{l->cpu_seconds, l->cpu_seconds + 1};
    (void)::setrlimit(RLIMIT_CPU, &cpu);
    // Zero here means no core dump and no growing of regular files. The answer goes through a
    // pipe, which the file size limit does not cover.
    const rlimit none{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &none);
    (void)::setrlimit(RLIMIT_FSIZE, &none);
    const rlimit files{64, 64};
    (void)::setrlimit(RLIMIT_NOFILE, &files);
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    (void)::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
}

// The first line of the answer, "WIDTH HEIGHT\n", into the result; false when absent.
bool take_size(std::string& out, DecodedImage& r) {
    const auto nl = out.find('\n');
    if (nl == std::string::npos) return false;
    const char* p = out.data();
    const char* end = p + nl;
    // "640 480" sets the width to 640, needs a space right after it and needs 480 to end exactly
    // at the newline; "640 480x" is refused.
    auto a = std::from_chars(p, end, r.width);
    if (a.ec != std::errc() || a.ptr == end || *a.ptr != ' ') return false;
    auto b = std::from_chars(a.ptr + 1, end, r.height);
    if (b.ec != std::errc() || b.ptr != end) return false;
    // Removes the line and its newline, leaving the PNG bytes at the start of out.
    out.erase(0, nl + 1);
    return true;
}

DecodedImage failed(std::string detail) {
    DecodedImage r;
    r.detail = std::move(detail);
    return r;
}

}  // namespace

std::optional<std::filesystem::path> thumbnailer_path() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    const auto bin = exe.parent_path();
    // The first candidate that may be executed wins, so the copy beside the program comes before
    // the installed one. A file without execute permission is passed over.
    for (const auto& p : {bin / th::kExecutable, bin.parent_path() / "libexec" / "orvanta" / th::kExecutable})
        if (::access(p.c_str(), X_OK) == 0) return p;
    return std::nullopt;
}

DecodedImage decode_image(std::string_view bytes, std::string_view mime, int edge, const DecoderLimits& limits) {
    if (!th::is_decoded_type(mime)) return failed("not a decoded type: " + std::string(mime));
    // Checked before a slot is taken, so a bad request does not wait behind running decodes.
    if (edge < 0 || edge > th::kMaxEdge) return failed("no such edge");
    // Looked up once per run, on the first decode that gets this far; a decoder installed later is
    // found after a restart.
    static const auto exe = thumbnailer_path();
    if (!exe) {
        static bool told = false;
        if (!std::exchange(told, true)) 
            logging::error("orvanta::images", std::string("the image decoder ") + th::kExecutable +
                                                  " is missing: no image is decoded");
        return failed("no decoder");
    }

    running.acquire();
    // Gives the slot back on whichever return is taken. It is declared before the descriptors, so
    // they are closed before the next decode may start.
    struct Release {
        ~Release() { running.release(); }
    } release;

    Fd input(input_file(bytes));
    if (input.fd < 0) return failed("the image cannot be handed over");
    int pipe_fds[2];
    // Close-on-exec keeps these ends out of other processes started meanwhile; a stray copy of the
    // write end would delay end of file.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return failed("no pipe");
    Fd out_read(pipe_fds[0]);
    // This process must close its copy once the child has started. Otherwise read() would not
    // report end of file after the child exits, and the loop would wait until the deadline.
    Fd out_write(pipe_fds[1]);

    const std::string mime_arg(mime);
    const std::string edge_arg = std::to_string(edge);
    const std::string exe_arg = exe->string();
    const gchar* argv[] = {exe_arg.c_str(), mime_arg.c_str(), edge_arg.c_str(), nullptr};
    // An empty environment: none of this process's variables reach the decoder.
    const gchar* envp[] = {nullptr};
    ChildLimits child{static_cast<rlim_t>(limits.address_space), static_cast<rlim_t>(limits.cpu_seconds)};
    GPid pid = 0;
    GError* error = nullptr;
    // The memory file becomes standard input and the pipe standard output; limit_child runs in the
    // child before exec. G_SPAWN_DO_NOT_REAP_CHILD leaves the exit status for the waitpid() below.
    const gboolean spawned = g_spawn_async_with_pipes_and_fds(
        nullptr, argv, envp, static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
        limit_child, &child, input.fd, out_write.fd, -1, nullptr, nullptr, 0, &pid, nullptr, nullptr, nullptr, &error);
    if (!spawned) {
        std::string why = error ? error->message : "cannot start";
        g_clear_error(&error);
        return failed("the decoder did not start: " + why);
    }
    ::close(std::exchange(out_write.fd, -1));

    std::string out;
    bool killed = false;
    // Counted from after the start, so time spent waiting for a slot does not use it up. The
    // steady clock is unaffected by changes to the system time.
    const auto until = std::chrono::steady_clock::now() + limits.deadline;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // Also stops a child that writes without end. The size is checked before each read, so out
        // can pass kMostOutput by at most one 64 KiB buffer.
        if (left.count() <= 0 || out.size() > kMostOutput) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{out_read.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;  // the deadline is checked above
        char buf[64 * 1024];
        const ssize_t n = ::read(out_read.fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero is end of file: the write end is closed, usually because the child has ended. Other
        // read errors end the loop too, and the status below decides.
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    // Needed after a kill as well, or the child would stay behind as a zombie. An interrupted wait
    // is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_spawn_close_pid(pid);

    DecodedImage r;
    // Read before the status is judged, so width and height are filled in even for a decode that
    // failed after reporting its size.
    const bool sized = take_size(out, r);
    if (killed) {
        r.detail = "killed at the deadline";
    } else if (WIFSIGNALED(status)) {
        r.detail = "ended by signal " + std::to_string(WTERMSIG(status)) + " (a limit of memory or time)";
    } else if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
            case th::kExitOk:
                // A normal exit is not enough: the size must be there and, unless edge is 0, some
                // PNG bytes too. Otherwise the outcome stays Undecodable.
                if (sized && (edge == 0 || !out.empty())) {
                    r.outcome = DecodedImage::Outcome::Ok;
                    if (edge > 0) r.png = std::move(out);
                } else {
                    r.detail = "no picture";
                }
                break;
            case th::kExitTooLarge:
                // This outcome promises the dimensions, so without a size line the result remains
                // Undecodable.
                if (sized) r.outcome = DecodedImage::Outcome::TooLarge;
                else r.detail = "too large, size unknown";
                break;
            case th::kExitNoLoader: r.detail = "no loader for " + mime_arg; break;
            default: r.detail = "the loader refused it"; break;
        }
    }
    return r;
}

}  // namespace platform
