/*
 * Checks how the wished window size and minimum size are cut down to a monitor's work area. A
 * table of areas goes through fit_work_area, which takes the frame off the area unless told there
 * is none.
 */
#include "platform/window/window_fit.hpp"

#include <gtest/gtest.h>

namespace {

using platform::fit_work_area;
using platform::kFrameHeight;
using platform::kFrameWidth;
using platform::WindowSizes;

bool same(const WindowSizes& a, const WindowSizes& b) {
    return a.width == b.width && a.height == b.height && a.min_width == b.min_width && a.min_height == b.min_height;
}

TEST(WindowFit, TheWindowAndItsFrameFitEveryWorkArea) {
    const WindowSizes wanted{1200, 800, 800, 600};
    // Each side is cut on its own: at 1024x576 the minimum width stays 800 while the minimum
    // height shrinks with the window.
    struct Case {
        int area_width, area_height;
        WindowSizes expected;
    } cases[] = {
        {1920, 1080, wanted},
        {1280, 800 + kFrameHeight, wanted},
        {1280, 800, {1200, 800 - kFrameHeight, 800, 600}},
        {800, 600, {800 - kFrameWidth, 600 - kFrameHeight, 800 - kFrameWidth, 600 - kFrameHeight}},
        {1024, 576, {1024 - kFrameWidth, 576 - kFrameHeight, 800, 576 - kFrameHeight}},
        {0, 0, wanted},  // no monitor known: as configured
    };
    // Nothing frames the window: the whole work area is the page's.
    EXPECT_TRUE(same(fit_work_area(wanted, 800, 600, false), {800, 600, 800, 600}));
    for (const auto& c : cases) {
        const auto got = fit_work_area(wanted, c.area_width, c.area_height);
        EXPECT_TRUE(same(got, c.expected)) << c.area_width << "x" << c.area_height << ": " << got.width << "x"
                                           << got.height << " min " << got.min_width << "x" << got.min_height;
        // A minimum above the actual size would contradict it, so this must hold for each area.
        EXPECT_LE(got.min_width, got.width);
        EXPECT_LE(got.min_height, got.height);
    }
}

}  // namespace
