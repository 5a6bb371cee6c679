// The choice of the web process's painter from the machine's GPU device nodes.

#include "platform/window/painting.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
// Runs the painter choice against made-up device folders, so the result does not depend on the GPU
// of the machine. The choice is made through environment variables of the process, which the tests
// share. A test that makes the choice therefore first creates a SavedVars, which clears the three
// variables and puts them back at the end of its scope. Folder supplies the device directory and
// var reads a variable back.
constexpr const char* kVar = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kCompositingVar = "WEBKIT_DISABLE_COMPOSITING_MODE";
constexpr const char* kGtkGlVar = "GDK_GL";

struct Folder {
    fs::path path;
    Folder() {
        std::string t = (fs::temp_directory_path() / "orvanta-dri-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // writable buffer.
        path = ::mkdtemp(t.data());
    }
    ~Folder() { fs::remove_all(path); }
    // An empty ordinary file will do, since the tests expect a render node to be found by its
    // name.
    void add(const char* name) const { std::ofstream(path / name) << ""; }
};

// Restores the variables as they were before the test.
struct SavedVars {
    // An empty optional means the variable was not set, which is different from being set to an
    // empty text.
    std::optional<std::string> was[3];
    static constexpr const char* kNames[3] = {kVar, kCompositingVar, kGtkGlVar};
    SavedVars() {
        for (int i = 0; i < 3; ++i) {
            if (const char* v = std::getenv(kNames[i])) was[i] = v;
            ::unsetenv(kNames[i]);
        }
    }
    ~SavedVars() {
        for (int i = 0; i < 3; ++i) {
            if (was[i]) ::setenv(kNames[i], was[i]->c_str(), 1);
            else ::unsetenv(kNames[i]);
        }
    }
};

// Copies the value, because a later setenv or unsetenv may invalidate the pointer that getenv
// returned.
std::optional<std::string> var(const char* name = kVar) {
    const char* v = std::getenv(name);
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
        // A new folder for each case, so nodes of an earlier case cannot be found.
        Folder dri;
        for (const char* n : c.nodes) dri.add(n);
        EXPECT_EQ(platform::painting::has_render_node(dri.path), c.render_node) << c.nodes.size() << " nodes";
    }
    EXPECT_FALSE(platform::painting::has_render_node("/nonexistent/dri"));
}

TEST(Painting, TheCpuPainterIsChosenOnlyWithoutAGpu) {
    SavedVars saved;
    Folder gpu;
    gpu.add("card0");
    gpu.add("renderD128");
    platform::painting::prefer_cpu_without_gpu(gpu.path);
    EXPECT_EQ(var(), std::nullopt);
    EXPECT_EQ(var(kCompositingVar), std::nullopt);

    Folder none;
    none.add("card0");
    platform::painting::prefer_cpu_without_gpu(none.path);
    EXPECT_EQ(var(), "1");
    EXPECT_EQ(var(kCompositingVar), "1");

    ::unsetenv(kVar);
    ::unsetenv(kCompositingVar);
    // A folder that does not exist counts as no GPU. The variables were cleared just before, so
    // the values checked next come from this call.
    platform::painting::prefer_cpu_without_gpu("/nonexistent/dri");
    EXPECT_EQ(var(), "1");
    EXPECT_EQ(var(kCompositingVar), "1");
}

TEST(Painting, TheUsersOwnChoiceHolds) {
    // set is the variable the user has chosen and other the one left open: a choice for one must
    // not stop the default for the other.
    struct Case {
        const char* set;
        const char* value;
        const char* other;
    };
    for (const Case& c : std::vector<Case>{
             {kVar, "0", kCompositingVar},
             {kCompositingVar, "0", kVar},
         }) {
        SavedVars saved;
        ::setenv(c.set, c.value, 1);
        platform::painting::prefer_cpu_without_gpu("/nonexistent/dri");
        EXPECT_EQ(var(c.set), c.value) << c.set;
        EXPECT_EQ(var(c.other), "1") << c.set << " set, " << c.other << " is still chosen";
    }
}

// GTK's GL is off exactly when the page is painted without composited layers, the
// user's own GDK_GL holds, and what was set is answered (and only that).
TEST(Painting, GtkStartsWithoutGlWhenNothingInTheWindowDrawsWithIt) {
    using Names = std::vector<std::string>;
    // answered lists the variables the call itself set, in order. With no GPU and compositing kept
    // at "0" by the user, just the CPU painter is set and GDK_GL stays unset. With a GPU and
    // compositing turned off by the user, GDK_GL alone is set.
    struct Case {
        const char* name;
        bool gpu;
        std::vector<std::pair<const char*, const char*>> user;
        std::optional<std::string> gtk_gl;
        Names answered;
    };
    for (const Case& c : std::vector<Case>{
             {"a GPU", true, {}, std::nullopt, {}},
             {"no GPU", false, {}, "disable", {kVar, kCompositingVar, kGtkGlVar}},
             {"a GPU, the user turned the layers off", true, {{kCompositingVar, "1"}}, "disable", {kGtkGlVar}},
             {"no GPU, the user kept the layers", false, {{kCompositingVar, "0"}}, std::nullopt, {kVar}},
             {"no GPU, the user's own GDK_GL", false, {{kGtkGlVar, "always"}}, "always", {kVar, kCompositingVar}},
         }) {
        // Must come before the user's values are set, because its constructor clears the same
        // variables.
        SavedVars saved;
        for (auto [name, value] : c.user) ::setenv(name, value, 1);
        Folder dri;
        if (c.gpu) dri.add("renderD128");
        EXPECT_EQ(platform::painting::prefer_cpu_without_gpu(dri.path), c.answered) << c.name;
        EXPECT_EQ(var(kGtkGlVar), c.gtk_gl) << c.name;
    }
}
