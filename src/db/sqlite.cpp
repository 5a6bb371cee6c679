/*
 * Wraps SQLite connections, statements, rows and transactions in owning objects that report
 * failures as Results. SQL text goes to prepare, which reuses a cached statement when it can; the
 * caller binds, steps and reads rows, and the statement's destructor gives it back to the cache or
 * finalizes it. A connection and its statements share one Handle, so the database closes only
 * after the last of them is gone. The transaction and savepoint guards hold a plain pointer to
 * their Connection, which must outlive them and stay in place.
 */
#include "db/sqlite.hpp"

#include "logging.hpp"

#include <limits>
#include <list>
#include <unordered_map>
#include <utility>

namespace db::sqlite {

namespace {
constexpr std::string_view kLogTarget = "orvanta::db";

// Later calls on the connection overwrite its message, so this has to run right after the failing
// call. Without a connection, the general text for rc is used.
AppError engine_error(sqlite3* db, int rc) {
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return AppError::database(msg ? msg : sqlite3_errstr(rc));
}
}  // namespace

namespace detail {

// Lives in a std::list, so its address stays fixed while other entries come and go;
// Statement::kept_ and the keys of by_text rely on that.
struct Kept {
    std::string sql;
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
};

// The engine's connection and the statements kept for it, most recently used first.
struct Handle {
    sqlite3* db = nullptr;
    std::list<Kept> kept;
    // Each key views the sql of its own Kept, so an entry has to be erased before that node.
    std::unordered_map<std::string_view, std::list<Kept>::iterator> by_text;

    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // Every statement handed out holds the handle, so all are done by now.
    ~Handle() {
        for (auto& k : kept) sqlite3_finalize(k.stmt);
        if (db) sqlite3_close_v2(db);
    }

    // Drops the least recently used statements that are not in use, down to the limit.
    void trim(std::size_t limit) {
        // Walks from the oldest end. With 129 kept and a limit of 128, the oldest idle statement
        // goes; if all are in use, the list stays over the limit until a later trim.
        for (auto it = kept.end(); kept.size() > limit && it != kept.begin();) {
            --it;
            if (it->in_use) continue;
            by_text.erase(it->sql);
            sqlite3_finalize(it->stmt);
            it = kept.erase(it);
        }
    }
};

}  // namespace detail

Connection::Connection() = default;
Connection::~Connection() = default;
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;

sqlite3* Connection::raw() const { return handle_ ? handle_->db : nullptr; }

std::size_t Connection::kept_statements() const { return handle_ ? handle_->kept.size() : 0; }

Result<Connection> Connection::open(const std::filesystem::path& path) {
    return open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

Result<Connection> Connection::open(const std::string& path, int flags) {
    // SQLite reads the name up to the first nul and would open a different, shorter path.
    if (path.find('\0') != std::string::npos)
        return error::fail(AppError::database("path contains an interior nul byte"));
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Connection c;
    // SQLite usually returns a handle even when opening fails. Owning it before rc is checked gets
    // it closed on the error path too.
    c.handle_ = std::make_shared<detail::Handle>();
    c.handle_->db = raw;
    if (rc != SQLITE_OK) {
        AppError e = raw ? engine_error(raw, rc) : AppError::database(sqlite3_errstr(rc));
        return error::fail(e);
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
    return c;
}

Result<void> Connection::execute_batch(std::string_view sql) {
    // sqlite3_exec needs a terminating nul, which a string_view does not promise.
    std::string text(sql);
    char* err = nullptr;
    int rc = sqlite3_exec(raw(), text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        return error::fail(AppError::database(msg));
    }
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    if (!handle_) return error::fail(AppError::database("the connection is closed"));
    detail::Handle& h = *handle_;
    Statement st;
    st.db_ = h.db;
    st.handle_ = handle_;
    if (auto found = h.by_text.find(sql); found != h.by_text.end()) {
        auto it = found->second;
        if (!it->in_use) {
            // splice moves the node without copying it, so the iterator in by_text and the address
            // in kept_ stay valid.
            h.kept.splice(h.kept.begin(), h.kept, it);
            it->in_use = true;
            st.stmt_ = it->stmt;
            st.kept_ = &*it;
            return st;
        }
    }
    // False only while a statement of the same text is in use: by_text holds one entry per text,
    // so the second statement is finalized after use.
    const bool keep = !h.by_text.contains(sql);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(h.db, sql.data(), static_cast<int>(sql.size()), keep ? SQLITE_PREPARE_PERSISTENT : 0,
                                &raw, &tail);
    if (rc != SQLITE_OK) return error::fail(engine_error(h.db, rc));
    // Blank or comment-only text compiles to no statement yet returns SQLITE_OK.
    if (!raw) return error::fail(AppError::database("empty statement"));
    st.stmt_ = raw;
    if (keep) {
        h.kept.push_front(detail::Kept{std::string(sql), raw, true});
        // The key has to view the stored copy, since the caller's text may be gone later. The
        // entry is already marked in use, so the trim below cannot drop it.
        h.by_text.emplace(h.kept.front().sql, h.kept.begin());
        st.kept_ = &h.kept.front();
        h.trim(kKeptStatements);
    }
    return st;
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(raw()); }
// Counts the last INSERT, UPDATE or DELETE; statements such as BEGIN leave the previous number,
// and execute then returns that.
int Connection::changes() const { return sqlite3_changes(raw()); }
bool Connection::in_transaction() const { return raw() && sqlite3_get_autocommit(raw()) == 0; }

// Success is judged by the transaction state, not by what ROLLBACK returned; r only supplies the
// log text.
bool Connection::roll_back_open_transaction(std::string_view context) {
    if (!in_transaction()) return true;
    auto r = execute("ROLLBACK");
    if (!in_transaction()) return true;
    logging::error(kLogTarget, std::string(context) + ": the ROLLBACK was refused (" +
                                   (r ? std::string("no error") : r.error().message()) +
                                   "); the connection is still inside a transaction");
    return false;
}
AppError Connection::last_error() const { return AppError::database(sqlite3_errmsg(raw())); }

Statement::~Statement() { release(); }

Statement::Statement(Statement&& o) noexcept
    : stmt_(std::exchange(o.stmt_, nullptr)),
      db_(std::exchange(o.db_, nullptr)),
      handle_(std::move(o.handle_)),
      kept_(std::exchange(o.kept_, nullptr)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        release();
        stmt_ = std::exchange(o.stmt_, nullptr);
        db_ = std::exchange(o.db_, nullptr);
        handle_ = std::move(o.handle_);
        kept_ = std::exchange(o.kept_, nullptr);
    }
    return *this;
}

void Statement::release() {
    if (stmt_) {
        if (kept_) {
            // Ready for the next call: no row held, no read lock, no value left bound.
            // The error of a failed step comes again here; its caller has it already.
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
            kept_->in_use = false;
        } else {
            sqlite3_finalize(stmt_);
        }
    }
    stmt_ = nullptr;
    kept_ = nullptr;
    db_ = nullptr;
    // Comes last, because this may destroy the Handle, which owns the Kept entry and closes the
    // database.
    handle_.reset();
}

Result<void> Statement::bind(int index, std::int64_t v) {
    int rc = sqlite3_bind_int64(stmt_, index, v);
    if (rc != SQLITE_OK) return error::fail(engine_error(db_, rc));
    return {};
}

Result<void> Statement::bind(int index, double v) {
    int rc = sqlite3_bind_double(stmt_, index, v);
    if (rc != SQLITE_OK) return error::fail(engine_error(db_, rc));
    return {};
}

Result<void> Statement::bind(int index, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so v may be gone before the statement steps.
    int rc = sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) return error::fail(engine_error(db_, rc));
    return {};
}

Result<void> Statement::bind(int index, Null) {
    int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) return error::fail(engine_error(db_, rc));
    return {};
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return error::fail(engine_error(db_, rc));
}

Result<void> Statement::run() {
    for (;;) {
        auto r = step();
        if (!r) return error::fail(r.error());
        if (!*r) return {};
    }
}

Result<void> Statement::reset() {
    sqlite3_clear_bindings(stmt_);
    // sqlite3_reset repeats the error of the last step, so after a failed step this returns an
    // error although the statement is rewound.
    int rc = sqlite3_reset(stmt_);
    if (rc != SQLITE_OK) return error::fail(engine_error(db_, rc));
    return {};
}

// The Row only points to the statement, so the next step or reset changes what it reads.
Row Statement::row() { return Row(stmt_); }
int Statement::column_count() const { return sqlite3_column_count(stmt_); }

bool Row::is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

std::string Row::column_name(int col) const {
    const char* n = sqlite3_column_name(s_, col);
    return n ? n : "";
}

AppError Row::type_error(int col, std::string_view expected) const {
    // Indexed by SQLite's type codes, 1 to 5. Text has code 3, so reading it as an integer reports
    // type Text, expected Integer.
    static constexpr const char* names[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
    int t = sqlite3_column_type(s_, col);
    std::string got = (t >= 1 && t <= 5) ? names[t] : "Unknown";
    return AppError::database("Invalid column type " + got + " at index: " + std::to_string(col) +
                              ", name: " + column_name(col) + " (expected " + std::string(expected) + ")");
}

Result<std::int64_t> Row::int64_at(int col) const {
    if (col < 0 || col >= sqlite3_column_count(s_))
        return error::fail(AppError::database("Invalid column index: " + std::to_string(col)));
    // The check has to come first: sqlite3_column_int64 would turn the text 'abc' into 0 without
    // an error.
    if (sqlite3_column_type(s_, col) != SQLITE_INTEGER) return error::fail(type_error(col, "Integer"));
    return sqlite3_column_int64(s_, col);
}

Result<double> Row::double_at(int col) const {
    if (col < 0 || col >= sqlite3_column_count(s_))
        return error::fail(AppError::database("Invalid column index: " + std::to_string(col)));
    int t = sqlite3_column_type(s_, col);
    // Integers pass as well, so a stored 3 reads as 3.0.
    if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return error::fail(type_error(col, "Real"));
    return sqlite3_column_double(s_, col);
}

Result<std::string> Row::text_at(int col) const {
    if (col < 0 || col >= sqlite3_column_count(s_))
        return error::fail(AppError::database("Invalid column index: " + std::to_string(col)));
    if (sqlite3_column_type(s_, col) != SQLITE_TEXT) return error::fail(type_error(col, "Text"));
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
    // Asked for after the text, so it is the length of the UTF-8 form; using it keeps nul bytes
    // inside the value.
    int n = sqlite3_column_bytes(s_, col);
    return std::string(p ? p : "", static_cast<size_t>(n));
}

Result<Transaction> Transaction::begin(Connection& conn, Mode mode) {
    // SQLite refuses BEGIN inside an open transaction; writes that may nest use Savepoint.
    const char* sql = mode == Mode::Exclusive ? "BEGIN EXCLUSIVE" : mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED";
    if (auto r = conn.execute(sql); !r) return error::fail(r.error());
    return Transaction(conn);
}

Transaction::~Transaction() {
    if (conn_) rollback();
}

Result<void> Transaction::commit() {
    if (!conn_) return error::fail(AppError::database("transaction already finished"));
    if (auto r = conn_->execute("COMMIT"); !r) {
        // Leave nothing open on the shared connection.
        rollback();
        return error::fail(r.error());
    }
    conn_ = nullptr;
    return {};
}

void Transaction::rollback() {
    if (!conn_) return;
    conn_->roll_back_open_transaction("Rolling back a transaction");
    // Cleared even when the ROLLBACK was refused, so the destructor does not try again.
    conn_ = nullptr;
}

Result<Savepoint> Savepoint::begin(Connection& conn) {
    // Asked first, because SAVEPOINT itself opens a transaction when none is open.
    const bool outermost = !conn.in_transaction();
    // Nested guards share this name and SQLite picks the newest match, so inner ones have to
    // finish before outer ones.
    if (auto r = conn.execute("SAVEPOINT orvanta_write"); !r) return error::fail(r.error());
    return Savepoint(conn, outermost);
}

Savepoint::~Savepoint() { undo(); }

void Savepoint::undo() {
    if (!conn_) return;
    // Cleared before any work, so the destructor does nothing after release has called undo.
    Connection& conn = *std::exchange(conn_, nullptr);
    // The engine may have ended the whole transaction already; then there is nothing to undo.
    if (!conn.in_transaction()) return;
    if (outermost_) {
        // The savepoint is the whole transaction: end it, whatever it holds.
        conn.roll_back_open_transaction("Undoing a write");
        return;
    }
    // ROLLBACK TO takes back the changes but leaves the savepoint open; RELEASE then removes it.
    auto r = conn.execute("ROLLBACK TO orvanta_write");
    if (r) r = conn.execute("RELEASE orvanta_write");
    if (!r)
        logging::error(kLogTarget, "Undoing a nested write failed: " + r.error().message() +
                                       "; the enclosing transaction is rolled back by its owner");
}

Result<void> Savepoint::release() {
    if (!conn_) return error::fail(AppError::database("savepoint already finished"));
    // Commits when this savepoint opened the transaction; nested, it only merges the changes into
    // the enclosing one, which can still roll them back.
    if (auto r = conn_->execute("RELEASE orvanta_write"); !r) {
        // A refused commit leaves the transaction open, waiting for a retry that
        // never comes: give it up now, and the write is refused as a whole.
        undo();
        return error::fail(r.error());
    }
    conn_ = nullptr;
    return {};
}

}  // namespace db::sqlite
