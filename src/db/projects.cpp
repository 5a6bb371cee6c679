/*
 * Reads and writes rows of the projects table, including their manual order. Status and type are
 * stored as text and converted to enums on reading. Creating and updating return the row as read
 * back through get_project, while reordering changes many rows in one transaction and returns no
 * projects.
 */
#include "db/projects.hpp"

namespace db::projects {

using models::project::CreateProjectInput;
using models::project::ProjectStatus;
using models::project::ProjectType;
using models::project::ReorderProjectInput;
using models::project::UpdateProjectInput;
using sqlite::Row;
using sqlite::RowReader;

namespace {

// row_to_project reads these by position, 0 to 13, so both must change together. The two literals
// join into one string, hence the space after "deadline,".
constexpr std::string_view kColumns =
    "SELECT id, name, project_type, status, color, icon, sort_order, is_archived, description, goal, deadline, "
    "collection_id, created_at, updated_at ";

std::string project_sql(std::string_view tail) { return std::string(kColumns) + std::string(tail); }

// An empty text clears these fields.
std::optional<std::string> empty_as_null(const std::string& s) {
    if (s.empty()) return std::nullopt;
    return s;
}

}  // namespace

Result<Project> row_to_project(const Row& row) {
    Project p;
    std::string type;
    std::optional<std::string> status;
    RowReader r(row);
    r(0, p.id)(1, p.name)(2, type)(3, status)(4, p.color)(5, p.icon)(6, p.sort_order)(7, p.is_archived);
    r(8, p.description)(9, p.goal)(10, p.deadline)(11, p.collection_id)(12, p.created_at)(13, p.updated_at);
    // Unknown text becomes Active instead of failing the read. A NULL status leaves p.status as
    // Project initialises it. A column that could not be read is reported by finish, after these
    // conversions.
    p.project_type = models::project::type_from_str(type).value_or(ProjectType::Active);
    if (status) p.status = models::project::status_from_str(*status).value_or(ProjectStatus::Active);
    return r.finish(std::move(p));
}

Result<Project> get_project(Connection& conn, std::int64_t id) {
    static const std::string sql = project_sql("FROM projects WHERE id = ?1");
    return sqlite::query_row(conn, sql, row_to_project, id);
}

Result<std::vector<Project>> list_projects(Connection& conn, bool include_archived) {
    static const std::string all = project_sql("FROM projects ORDER BY sort_order ASC, name ASC");
    // The filter is on status, the column that both create_project and update_project write.
    static const std::string live =
        project_sql("FROM projects WHERE status != 'archived' ORDER BY sort_order ASC, name ASC");
    return sqlite::query_all(conn, include_archived ? all : live, row_to_project);
}

Result<Project> create_project(Connection& conn, const CreateProjectInput& input) {
    // A missing status means Active. The type is Active for each new project, and sort_order and
    // collection_id are left to the table.
    const std::string_view status = models::project::to_str(input.status.value_or(ProjectStatus::Active));
    auto ins = conn.execute(
        "INSERT INTO projects (name, project_type, status, color, icon, description, goal, deadline) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        input.name, models::project::to_str(ProjectType::Active), status, input.color, input.icon, input.description,
        input.goal, input.deadline);
    if (!ins) return error::fail(ins.error());
    return get_project(conn, conn.last_insert_rowid());
}

Result<Project> update_project(Connection& conn, std::int64_t id, const UpdateProjectInput& input) {
    sqlite::Assignments set;
    if (input.name) set.set("name = ?", *input.name);
    if (input.status) {
        set.set("status = ?", models::project::to_str(*input.status));
        // Keeps the flag in step with the status: changing to Archived sets it, and changing to
        // another status clears it.
        set.set("is_archived = ?", *input.status == ProjectStatus::Archived);
    }
    if (input.color) set.set("color = ?", *input.color);
    if (input.icon) set.set("icon = ?", *input.icon);
    if (input.sort_order) set.set("sort_order = ?", *input.sort_order);
    // For these three fields an absent input keeps the stored text, "" stores NULL, and other text
    // replaces it.
    if (input.description) set.set("description = ?", empty_as_null(*input.description));
    if (input.goal) set.set("goal = ?", empty_as_null(*input.goal));
    if (input.deadline) set.set("deadline = ?", empty_as_null(*input.deadline));
    // Only an absent field leaves the column alone; whatever value a present one holds is written.
    if (!input.collection_id.absent()) set.set("collection_id = ?", input.collection_id.value);
    if (set.empty()) return get_project(conn, id);

    if (auto r = set.run(conn, "projects", id, true); !r) return error::fail(r.error());
    return get_project(conn, id);
}

Result<void> reorder_projects(Connection& conn, const std::vector<ReorderProjectInput>& items) {
    // The commit is reached only when each update has succeeded, so a failure midway does not
    // commit a half-changed order. If an id appears twice, the later item wins.
    auto tx = sqlite::Transaction::begin(conn);
    if (!tx) return error::fail(tx.error());
    for (const auto& item : items) {
        auto r = conn.execute("UPDATE projects SET sort_order = ?1, updated_at = datetime('now') WHERE id = ?2",
                              item.sort_order, item.id);
        if (!r) return error::fail(r.error());
    }
    return tx->commit();
}

}  // namespace db::projects
