/*
 * Stores progress entries of actions and the image records attached to them. An entry is read in
 * two steps: a query fills its own columns and leaves the image list empty, then attach_images
 * fills that list with a second query. Creating and updating end in get_progress, so they hand out
 * entries built the same way. Subtask entries take the same path and also carry the id and title
 * of the action they came from.
 */
#include "db/progress.hpp"

#include "db/sqlite.hpp"

#include <ctime>

namespace db::progress {

using sqlite::Row;

namespace {

constexpr std::string_view kSelectById =
    "SELECT id, action_id, content, occurred_at, created_at FROM action_progress WHERE id = ?1";

// Several entries can share a day, so created_at and then id break ties. Entries 7 and 8 with
// equal day and creation time come out as 8, 7, and the order is the same on every call.
constexpr std::string_view kSelectByAction =
    "SELECT id, action_id, content, occurred_at, created_at FROM action_progress\n"
    "WHERE action_id = ?1\n"
    "ORDER BY occurred_at DESC, created_at DESC, id DESC";

// The ORDER BY must stay identical to that of kSelectByAction, or the latest entry would no longer
// be the first one listed.
constexpr std::string_view kSelectLatest =
    "SELECT id, action_id, content, occurred_at, created_at FROM action_progress\n"
    "WHERE action_id = ?1\n"
    "ORDER BY occurred_at DESC, created_at DESC, id DESC LIMIT 1";

constexpr std::string_view kSelectImagesByProgress =
    "SELECT id, progress_id, file_name, original_name, created_at FROM progress_images\n"
    "WHERE progress_id = ?1\n"
    "ORDER BY created_at ASC, id ASC";

constexpr std::string_view kSelectImageById =
    "SELECT id, progress_id, file_name, original_name, created_at FROM progress_images WHERE id = ?1";

// The entry columns keep positions 0 to 4 as in the other entry queries, so row_to_progress can
// read them; the source action's id and title follow at 5 and 6.
constexpr std::string_view kSelectSubtaskProgress =
    "SELECT p.id, p.action_id, p.content, p.occurred_at, p.created_at,\n"
    "       a.id as source_action_id, a.title as source_action_title\n"
    "FROM action_progress p\n"
    "JOIN actions a ON p.action_id = a.id\n"
    "WHERE a.parent_id = ?1\n"
    "ORDER BY p.occurred_at DESC, p.created_at DESC, p.id DESC";

// The five entry columns from position `first` on; the images come later.
Result<ActionProgress> row_to_progress(const Row& row, int first = 0) {
    // The types are matched to columns by position, and the result is built by position too: the
    // {} in fourth place is the still empty image list.
    auto cols = sqlite::read_columns<std::int64_t, std::int64_t, std::string, std::string, std::string>(row, first);
    if (!cols) return error::fail(cols.error());
    auto& [id, action_id, content, occurred_at, created_at] = *cols;
    return ActionProgress{id, action_id, std::move(content), {}, std::move(occurred_at), std::move(created_at)};
}

// A default argument is lost when a function is passed as a callable, so this one-parameter form
// is what the query helpers receive.
Result<ActionProgress> read_progress(const Row& row) { return row_to_progress(row); }

Result<ProgressImage> row_to_image(const Row& row) {
    // original_name is the one column read as optional, so a NULL there is accepted.
    auto cols =
        sqlite::read_columns<std::int64_t, std::int64_t, std::string, std::optional<std::string>, std::string>(row);
    if (!cols) return error::fail(cols.error());
    auto& [id, progress_id, file_name, original_name, created_at] = *cols;
    return ProgressImage{id, progress_id, std::move(file_name), std::move(original_name), std::move(created_at)};
}

// Replaces the entry's images with those stored under its id. It costs one query per entry: a list
// of 20 entries takes 21 queries.
Result<void> attach_images(Connection& conn, ActionProgress& entry) {
    auto images = list_progress_images(conn, entry.id);
    if (!images) return error::fail(images.error());
    entry.images = std::move(*images);
    return {};
}

}  // namespace

// Uses the process's time zone. The text takes 10 characters and a terminator, which fits the
// 16-byte buffer.
std::string local_today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
    return buf;
}

Result<ActionProgress> get_progress(Connection& conn, std::int64_t id) {
    auto entry = sqlite::query_row(conn, kSelectById, read_progress, id);
    if (!entry) return entry;
    if (auto r = attach_images(conn, *entry); !r) return error::fail(r.error());
    return entry;
}

Result<std::vector<ActionProgress>> list_progress(Connection& conn, std::int64_t action_id) {
    auto entries = sqlite::query_all(conn, kSelectByAction, read_progress, action_id);
    if (!entries) return entries;
    for (auto& e : *entries)
        if (auto r = attach_images(conn, e); !r) return error::fail(r.error());
    return entries;
}

Result<std::optional<ActionProgress>> get_latest_progress(Connection& conn, std::int64_t action_id) {
    auto entry = sqlite::query_optional(conn, kSelectLatest, read_progress, action_id);
    // Two cases leave here unchanged: a failed query, and a successful one that found no row. Past
    // this line the double dereference is valid.
    if (!entry || !*entry) return entry;
    if (auto r = attach_images(conn, **entry); !r) return error::fail(r.error());
    return entry;
}

Result<ActionProgress> create_progress(Connection& conn, std::int64_t action_id,
                                       const models::progress::CreateProgressInput& input) {
    // The default is the local day, not the UTC one: at 00:30 in UTC+8 the UTC date is still the
    // day before.
    const std::string day = input.occurred_at ? *input.occurred_at : local_today();
    auto done = conn.execute("INSERT INTO action_progress (action_id, content, occurred_at) VALUES (?1, ?2, ?3)",
                             action_id, input.content, day);
    if (!done) return error::fail(done.error());
    return get_progress(conn, conn.last_insert_rowid());
}

Result<ActionProgress> update_progress(Connection& conn, std::int64_t id,
                                       const models::progress::UpdateProgressInput& input) {
    sqlite::Assignments set;
    set.set_if("content = ?", input.content);
    set.set_if("occurred_at = ?", input.occurred_at);
    // With nothing to change the write is skipped and the stored entry is returned as it is.
    if (!set.empty())
        if (auto r = set.run(conn, "action_progress", id, false); !r) return error::fail(r.error());
    return get_progress(conn, id);
}

Result<std::vector<ProgressImage>> list_progress_images(Connection& conn, std::int64_t progress_id) {
    return sqlite::query_all(conn, kSelectImagesByProgress, row_to_image, progress_id);
}

// Only the record is written here; the image file itself is not touched.
Result<ProgressImage> create_progress_image(Connection& conn, std::int64_t progress_id, const std::string& file_name,
                                            const std::optional<std::string>& original_name) {
    auto done = conn.execute(
        "INSERT INTO progress_images (progress_id, file_name, original_name) VALUES (?1, ?2, ?3)", progress_id,
        file_name, original_name);
    if (!done) return error::fail(done.error());
    return sqlite::query_row(conn, kSelectImageById, row_to_image, conn.last_insert_rowid());
}

Result<std::vector<SubtaskProgressItem>> list_subtask_progress(Connection& conn, std::int64_t parent_action_id) {
    auto items = sqlite::query_all(
        conn, kSelectSubtaskProgress,
        [](const Row& row) -> Result<SubtaskProgressItem> {
            auto entry = row_to_progress(row);
            if (!entry) return error::fail(entry.error());
            // Continues at position 5, just after the five columns row_to_progress has read.
            auto source = sqlite::read_columns<std::int64_t, std::string>(row, 5);
            if (!source) return error::fail(source.error());
            auto& [source_id, source_title] = *source;
            return SubtaskProgressItem{std::move(*entry), source_id, std::move(source_title)};
        },
        parent_action_id);
    if (!items) return items;
    // Images are looked up by the entry's own id, once all rows have been collected.
    for (auto& item : *items)
        if (auto r = attach_images(conn, item.progress); !r) return error::fail(r.error());
    return items;
}

}  // namespace db::progress
