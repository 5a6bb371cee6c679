#pragma once
// A fresh database file made by the start-up path, with helpers to insert the
// actions that the rows under test hang off.

#include "db/database.hpp"
#include "db/sqlite.hpp"
#include "logging.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace db_records_test {

using db::sqlite::Connection;

class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        logging::set_enabled(false);
        auto c = db::init_db(dir_ / "orvanta.db");
        ASSERT_TRUE(c.has_value()) << c.error().to_string();
        conn_ = std::move(*c);
    }
    void TearDown() override { logging::set_enabled(true); }

    // Inserts an action by raw SQL and answers its id.
    std::int64_t add_action(const std::string& title, std::optional<std::int64_t> parent = std::nullopt,
                            std::optional<std::int64_t> project = std::nullopt) {
        auto r = conn_.execute("INSERT INTO actions (title, parent_id, project_id) VALUES (?1, ?2, ?3)", title, parent,
                               project);
        EXPECT_TRUE(r.has_value()) << r.error().to_string();
        return conn_.last_insert_rowid();
    }

    std::int64_t add_project(const std::string& name) {
        auto r = conn_.execute("INSERT INTO projects (name) VALUES (?1)", name);
        EXPECT_TRUE(r.has_value()) << r.error().to_string();
        return conn_.last_insert_rowid();
    }

    // Runs raw SQL that must succeed.
    template <class... Args>
    void sql(const std::string& text, const Args&... args) {
        auto r = conn_.execute(text, args...);
        ASSERT_TRUE(r.has_value()) << text << ": " << r.error().to_string();
    }

    template <class T, class... Args>
    T scalar(const std::string& text, const Args&... args) {
        auto r = db::sqlite::query_scalar<T>(conn_, text, args...);
        EXPECT_TRUE(r.has_value()) << text << ": " << r.error().to_string();
        return r.value_or(T{});
    }

    testing_support::TempDir dir_;
    Connection conn_;
};

// The display text of a failed result.
template <class R>
std::string error_text(const R& r) {
    return r.has_value() ? std::string("<no error>") : r.error().to_string();
}

}  // namespace db_records_test
