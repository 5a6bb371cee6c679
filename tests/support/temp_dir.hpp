#pragma once
// A temporary folder removed at the end of the test.

#include <filesystem>
#include <string>

namespace testing_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets TZ for the scope of the object (and calls tzset), restoring it afterwards.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz);
    ~ScopedTz();

private:
    std::string old_;
    bool had_ = false;
};

}  // namespace testing_support
