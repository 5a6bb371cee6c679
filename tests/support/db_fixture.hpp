#pragma once
// A test with a fresh version-15 database file, foreign keys on, in its own
// temporary folder; logging is off for the test's duration.

#include "db/database.hpp"
#include "logging.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace testing_support {

class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        logging::set_enabled(false);
        auto c = db::init_db(dir_ / "orvanta.db");
        ASSERT_TRUE(c) << c.error().to_string();
        conn = std::move(*c);
    }
    void TearDown() override { logging::set_enabled(true); }

    TempDir dir_;
    db::sqlite::Connection conn;
};

}  // namespace testing_support
