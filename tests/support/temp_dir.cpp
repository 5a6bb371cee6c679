/*
 * Constructors change the file system or environment, and destructors undo it.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <unistd.h>

namespace testing_support {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvanta-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so tmpl then holds the real name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // With ec, a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedTz::ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) {
        had_ = true;
        // Copied because setenv may invalidate getenv's pointer.
        old_ = old;
    }
    setenv("TZ", tz, 1);
    tzset();
}

ScopedTz::~ScopedTz() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace testing_support
