// The choice of the web process's painter from the machine's GPU device nodes.

#include "platform/painting.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr const char* kVar = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

struct Folder {
    fs::path path;
    Folder() {
        std::string t = (fs::temp_directory_path() / "orvanta-dri-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~Folder() { fs::remove_all(path); }
    void add(const char* name) const { std::ofstream(path / name) << ""; }
};

// Restores the variable as it was before the test.
struct SavedVar {
    std::optional<std::string> was;
    SavedVar() {
        if (const char* v = std::getenv(kVar)) was = v;
        ::unsetenv(kVar);
    }
    ~SavedVar() {
        if (was) ::setenv(kVar, was->c_str(), 1);
        else ::unsetenv(kVar);
    }
};

std::optional<std::string> var() {
    const char* v = std::getenv(kVar);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace

TEST(Painting, FindsARenderNodeAmongTheDeviceNodes) {
    struct Case {
        std::vector<const char*> nodes;
        bool render_node;
    };
    for (const Case& c : std::vector<Case>{
             {{}, false},
             {{"card0"}, false},
             {{"card0", "by-path"}, false},
             {{"card0", "renderD128"}, true},
             {{"renderD129"}, true},
         }) {
        Folder dri;
        for (const char* n : c.nodes) dri.add(n);
        EXPECT_EQ(platform::painting::has_render_node(dri.path), c.render_node) << c.nodes.size() << " nodes";
    }
    EXPECT_FALSE(platform::painting::has_render_node("/nonexistent/dri"));
}

TEST(Painting, TheCpuPainterIsChosenOnlyWithoutAGpu) {
    SavedVar saved;
    Folder gpu;
    gpu.add("card0");
    gpu.add("renderD128");
    platform::painting::prefer_cpu_without_gpu(gpu.path);
    EXPECT_EQ(var(), std::nullopt);

    Folder none;
    none.add("card0");
    platform::painting::prefer_cpu_without_gpu(none.path);
    EXPECT_EQ(var(), "1");

    ::unsetenv(kVar);
    platform::painting::prefer_cpu_without_gpu("/nonexistent/dri");
    EXPECT_EQ(var(), "1");
}

TEST(Painting, TheUsersOwnChoiceHolds) {
    SavedVar saved;
    ::setenv(kVar, "0", 1);
    platform::painting::prefer_cpu_without_gpu("/nonexistent/dri");
    EXPECT_EQ(var(), "0");
}
