#pragma once
// Storage of projects. Every function runs on the shared connection while the
// caller holds its lock.

#include "db/sqlite.hpp"
#include "error.hpp"
#include "models/project.hpp"

#include <cstdint>
#include <vector>

namespace db::projects {

using error::Result;
using models::project::Project;
using sqlite::Connection;

Result<Project> row_to_project(const sqlite::Row& row);

Result<Project> get_project(Connection& conn, std::int64_t id);
// Without archived ones, projects whose status is archived are left out.
Result<std::vector<Project>> list_projects(Connection& conn, bool include_archived);
Result<Project> create_project(Connection& conn, const models::project::CreateProjectInput& input);
// An input that carries nothing writes nothing and returns the stored project.
Result<Project> update_project(Connection& conn, std::int64_t id, const models::project::UpdateProjectInput& input);
// All or nothing, in one deferred transaction.
Result<void> reorder_projects(Connection& conn, const std::vector<models::project::ReorderProjectInput>& items);

}  // namespace db::projects
