/*
 * Reads a ZIP archive through libarchive, one entry after another. Opening checks the file and
 * sets up the reader, next() moves to the following entry, and read() then takes bytes from the
 * entry that next() last returned. Failures come back as values with a message text.
 */
#include "backup/zip_reader.hpp"

#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backup {

namespace {
std::string archive_text(archive* a) {
    const char* s = archive_error_string(a);
    return s ? s : "unknown archive error";
}
}  // namespace

std::expected<ZipReader, ZipOpenError> ZipReader::open(const std::filesystem::path& path) {
    ZipReader r;
    // Opened without waiting: a named pipe or a device must not hold up the caller.
    r.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (r.fd_ < 0) return std::unexpected(ZipOpenError{OpenFailure::File, std::strerror(errno)});
    struct stat st {};
    if (fstat(r.fd_, &st) != 0) return std::unexpected(ZipOpenError{OpenFailure::File, std::strerror(errno)});
    // Opening a directory read-only succeeds, so it has to be turned away here.
    if (S_ISDIR(st.st_mode)) return std::unexpected(ZipOpenError{OpenFailure::File, std::strerror(EISDIR)});
    if (!S_ISREG(st.st_mode)) return std::unexpected(ZipOpenError{OpenFailure::File, "not a regular file"});
    // Non-blocking mode was wanted only for the open itself; later reads may wait.
    if (int flags = fcntl(r.fd_, F_GETFL); flags >= 0) (void)fcntl(r.fd_, F_SETFL, flags & ~O_NONBLOCK);
    r.a_.reset(archive_read_new());
    if (!r.a_) return std::unexpected(ZipOpenError{OpenFailure::Format, "out of memory"});
    archive_read_support_format_zip_seekable(r.a_.get());
    // Names without the UTF-8 flag are taken as UTF-8 too (never converted
    // through the process locale).
    archive_read_set_format_option(r.a_.get(), "zip", "hdrcharset", "UTF-8");
    if (archive_read_open_fd(r.a_.get(), r.fd_, 64 * 1024) != ARCHIVE_OK)
        return std::unexpected(ZipOpenError{OpenFailure::Format, archive_text(r.a_.get())});
    return r;
}

ZipReader::~ZipReader() {
    // The archive goes first because it reads through the descriptor, which libarchive does not
    // close itself.
    a_.reset();
    if (fd_ >= 0) ::close(fd_);
}

std::expected<std::optional<ZipEntry>, std::string> ZipReader::next() {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a_.get(), &e);
    if (rc == ARCHIVE_EOF) return std::optional<ZipEntry>{};
    // A warning still yields an entry; only worse codes become an error. The empty optional above
    // marks the end of the archive.
    if (rc < ARCHIVE_WARN) return std::unexpected(archive_text(a_.get()));
    ZipEntry out;
    const char* name = archive_entry_pathname_utf8(e);
    if (!name) name = archive_entry_pathname(e);
    out.name = name ? name : "";
    out.encrypted = archive_entry_is_encrypted(e);
    out.symlink = archive_entry_filetype(e) == AE_IFLNK;
    // Judged by the name alone, so a trailing slash or backslash makes a directory whatever type
    // the entry states.
    out.directory = !out.name.empty() && (out.name.back() == '/' || out.name.back() == '\\');
    if (archive_entry_size_is_set(e)) out.size = static_cast<std::uint64_t>(archive_entry_size(e));
    return std::optional<ZipEntry>{std::move(out)};
}

std::expected<size_t, std::string> ZipReader::read(void* buf, size_t len) {
    // Zero bytes for a non-zero len means that the current entry has no more data.
    la_ssize_t n = archive_read_data(a_.get(), buf, len);
    if (n < 0) return std::unexpected(archive_text(a_.get()));
    return static_cast<size_t>(n);
}

}  // namespace backup
