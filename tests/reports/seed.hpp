#pragma once
// Designated initialisers leave the unnamed fields at their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// A fresh version-15 database file with a few helpers that insert rows with
// explicit stamps, so that every test states the dates it depends on.

#include "db/database.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace seed {

// A case runs in UTC unless it names its zone, so that a stamp it states
// falls on the day it shows.
inline const bool kUtcByDefault = [] {
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
}();

using db::sqlite::Connection;
using db::sqlite::null;
using Opt = std::optional<std::string>;

struct Db {
    testing_support::TempDir dir;
    Connection conn;

    Db() {
        auto c = db::init_db(dir / "orvanta.db");
        EXPECT_TRUE(c.has_value());
        conn = std::move(*c);
        // The schema's own Inbox project would take part in every project list.
        exec("DELETE FROM projects");
    }

    template <class... A>
    void exec(const char* sql, const A&... args) {
        auto r = conn.execute(sql, args...);
        ASSERT_TRUE(r.has_value()) << r.error().to_string() << " in " << sql;
    }

    std::int64_t project(const std::string& name, std::int64_t sort_order = 0, const std::string& created_at = "2024-03-01 00:00:00",
                         const std::string& status = "active", Opt color = std::nullopt) {
        exec("INSERT INTO projects (name, sort_order, created_at, status, color) VALUES (?1, ?2, ?3, ?4, ?5)", name,
             sort_order, created_at, status, color);
        return conn.last_insert_rowid();
    }

    std::int64_t person(const std::string& name) {
        exec("INSERT INTO persons (name) VALUES (?1)", name);
        return conn.last_insert_rowid();
    }

    struct ActionRow {
        std::string title;
        std::string status = "inbox";
        std::optional<std::int64_t> project_id;
        std::optional<std::int64_t> parent_id;
        std::string created_at = "2024-01-01 00:00:00";
        Opt completed_at;
        Opt updated_at;
        Opt due_date;
        std::optional<std::int64_t> waiting_for;
        Opt waiting_since;
    };

    std::int64_t action(const ActionRow& a) {
        exec("INSERT INTO actions (title, status, project_id, parent_id, created_at, completed_at, updated_at, due_date, "
             "waiting_for_person_id, waiting_since) VALUES (?1, ?2, ?3, ?4, ?5, ?6, COALESCE(?7, ?5), ?8, ?9, ?10)",
             a.title, a.status, a.project_id, a.parent_id, a.created_at, a.completed_at, a.updated_at, a.due_date,
             a.waiting_for, a.waiting_since);
        return conn.last_insert_rowid();
    }

    std::int64_t blocker(std::int64_t action_id, const std::string& description, const std::string& created_at,
                         Opt resolved_at = std::nullopt, const std::string& type = "external",
                         std::optional<std::int64_t> blocking = std::nullopt, Opt expected = std::nullopt) {
        exec("INSERT INTO blockers (action_id, blocker_type, description, blocking_action_id, expected_resolve_date, "
             "resolved_at, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
             action_id, type, description, blocking, expected, resolved_at, created_at);
        return conn.last_insert_rowid();
    }

    void progress(std::int64_t action_id, const std::string& content, const std::string& occurred_at,
                  const std::string& created_at = "2024-01-01 00:00:00") {
        exec("INSERT INTO action_progress (action_id, content, occurred_at, created_at) VALUES (?1, ?2, ?3, ?4)",
             action_id, content, occurred_at, created_at);
    }
};

}  // namespace seed
