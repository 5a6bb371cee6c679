#pragma once
// Thin RAII layer over the SQLite C API. Every storage module talks to the engine
// through this file only: positional parameters, strict column readers, a
// transaction guard that rolls back on every early exit.

#include "error.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

namespace db::sqlite {

using error::AppError;
using error::Result;

// The message of a one-row read that found no row.
inline constexpr std::string_view kNoRows = "Query returned no rows";

class Statement;

namespace detail {
struct Handle;
struct Kept;
}  // namespace detail

class Connection {
public:
    Connection();
    ~Connection();
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;

    // Opens read-write, creating the file, URI names allowed, multi-thread mode
    // (no engine-internal mutex), extended result codes on, 5 s busy timeout.
    static Result<Connection> open(const std::filesystem::path& path);
    // Opens with explicit flags (extended result codes and busy timeout as above).
    static Result<Connection> open(const std::string& path, int flags);

    sqlite3* raw() const;
    bool is_open() const { return raw() != nullptr; }

    // Runs one or more statements of schema text (no parameters).
    Result<void> execute_batch(std::string_view sql);
    // Prepares one statement. The connection keeps the statements it prepared, one
    // per SQL text (the most recently used kKeptStatements): when the caller is
    // done with it, a kept statement is reset and its bindings cleared, ready for
    // the next call with the same text, instead of being prepared again. The engine
    // prepares it again by itself when the schema changed. A text whose statement is
    // still in use (a read that runs another read of the same text while it steps)
    // gets a statement of its own, finalized when done.
    Result<Statement> prepare(std::string_view sql);

    static constexpr std::size_t kKeptStatements = 128;
    // The statements kept now, in use or ready (tests and benchmarks).
    std::size_t kept_statements() const;

    // Prepares, binds the values positionally (?1, ?2, ...) and runs to completion.
    // Returns the number of rows changed.
    template <class... Args>
    Result<int> execute(std::string_view sql, const Args&... args);

    std::int64_t last_insert_rowid() const;
    int changes() const;
    bool in_transaction() const;
    // Rolls back the whole open transaction, if there is one. False when one is
    // still open afterwards (the ROLLBACK itself was refused); that is logged,
    // naming `context`.
    bool roll_back_open_transaction(std::string_view context);

    // The engine's current error message, as a Database error.
    AppError last_error() const;

private:
    // Shared with the statements it handed out: a connection closed (or moved
    // over) while one of them is still in use ends once that one is done.
    std::shared_ptr<detail::Handle> handle_;
};

// A NULL, for binding.
struct Null {};
inline constexpr Null null{};

// A parameter chosen at run time, for statements whose parameter list is built
// up from fixed fragments (filters, partial updates).
using Value = std::variant<Null, std::int64_t, double, std::string>;

inline Value to_value(std::int64_t v) { return v; }
inline Value to_value(int v) { return static_cast<std::int64_t>(v); }
inline Value to_value(bool v) { return static_cast<std::int64_t>(v ? 1 : 0); }
inline Value to_value(double v) { return v; }
inline Value to_value(std::string v) { return v; }
inline Value to_value(std::string_view v) { return std::string(v); }
inline Value to_value(const char* v) { return std::string(v); }
inline Value to_value(Null) { return null; }
template <class T>
Value to_value(const std::optional<T>& v) {
    if (!v) return null;
    return to_value(*v);
}

class Row;

class Statement {
public:
    Statement() = default;

    Result<void> bind(int index, std::int64_t v);
    Result<void> bind(int index, int v) { return bind(index, static_cast<std::int64_t>(v)); }
    Result<void> bind(int index, double v);
    Result<void> bind(int index, bool v) { return bind(index, static_cast<std::int64_t>(v ? 1 : 0)); }
    Result<void> bind(int index, std::string_view v);
    Result<void> bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
    Result<void> bind(int index, const char* v) { return bind(index, std::string_view(v)); }
    Result<void> bind(int index, Null);
    Result<void> bind(int index, std::nullopt_t) { return bind(index, null); }
    template <class T>
    Result<void> bind(int index, const std::optional<T>& v) {
        if (!v) return bind(index, null);
        return bind(index, *v);
    }
    Result<void> bind(int index, const Value& v) {
        return std::visit([&](const auto& x) { return bind(index, x); }, v);
    }
    // Binds a run-time list positionally starting at ?1.
    Result<void> bind_values(const std::vector<Value>& values) {
        for (size_t i = 0; i < values.size(); ++i)
            if (auto r = bind(static_cast<int>(i) + 1, values[i]); !r) return r;
        return {};
    }

    // Binds every value positionally starting at ?1.
    template <class... Args>
    Result<void> bind_all(const Args&... args) {
        int index = 0;
        Result<void> r{};
        ((r = r ? bind(++index, args) : r), ...);
        return r;
    }

    // Steps once: true when a row is ready, false when done.
    Result<bool> step();
    // Steps to completion, ignoring rows.
    Result<void> run();
    // Clears the bindings and rewinds, to run the statement again.
    Result<void> reset();

    Row row();
    int column_count() const;
    sqlite3_stmt* raw() const { return stmt_; }

    ~Statement();
    Statement(Statement&& o) noexcept;
    Statement& operator=(Statement&& o) noexcept;

private:
    friend class Connection;
    // Finalizes a statement of its own; hands a kept one back to its connection.
    void release();
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    std::shared_ptr<detail::Handle> handle_;  // null: not kept
    detail::Kept* kept_ = nullptr;
};

// The current row of a statement. Readers are strict: a NULL in a required
// column, a value of another storage type, or an integer outside the target
// range fails instead of being coerced.
class Row {
public:
    explicit Row(sqlite3_stmt* s) : s_(s) {}

    template <class T>
    Result<T> get(int col) const;

    bool is_null(int col) const;
    std::string column_name(int col) const;

private:
    Result<std::int64_t> int64_at(int col) const;
    Result<double> double_at(int col) const;
    Result<std::string> text_at(int col) const;
    AppError type_error(int col, std::string_view expected) const;
    sqlite3_stmt* s_;
};

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {
    using type = T;
};
}  // namespace detail

template <class T>
Result<T> Row::get(int col) const {
    if constexpr (detail::is_optional<T>::value) {
        using Inner = typename detail::is_optional<T>::type;
        if (is_null(col)) return T{};
        auto v = get<Inner>(col);
        if (!v) return error::fail(v.error());
        return T{std::move(*v)};
    } else if constexpr (std::is_same_v<T, std::string>) {
        return text_at(col);
    } else if constexpr (std::is_same_v<T, double>) {
        return double_at(col);
    } else if constexpr (std::is_same_v<T, bool>) {
        auto v = int64_at(col);
        if (!v) return error::fail(v.error());
        return *v != 0;
    } else if constexpr (std::is_integral_v<T>) {
        auto v = int64_at(col);
        if (!v) return error::fail(v.error());
        if (*v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (std::is_signed_v<T> ? *v > static_cast<std::int64_t>(std::numeric_limits<T>::max())
                                 : static_cast<std::uint64_t>(*v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            return error::fail(AppError::database("Integral value out of range at index " + std::to_string(col) +
                                                  ": " + std::to_string(*v)));
        return static_cast<T>(*v);
    } else {
        static_assert(sizeof(T) == 0, "unsupported column type");
    }
}

// Reads columns into fields one after the other, keeping the first failure:
//   RowReader r(row); r(0, a.id)(1, a.title); return r.finish(std::move(a));
class RowReader {
public:
    explicit RowReader(const Row& row) : row_(row) {}

    template <class T>
    RowReader& operator()(int col, T& out) {
        if (error_) return *this;
        auto v = row_.template get<T>(col);
        if (v) out = std::move(*v);
        else error_ = std::move(v.error());
        return *this;
    }

    template <class T>
    Result<T> finish(T value) {
        if (error_) return error::fail(std::move(*error_));
        return value;
    }

private:
    const Row& row_;
    std::optional<AppError> error_;
};

// Reads the columns first, first + 1, ... into a tuple with the strict readers;
// the first failing column fails the whole read.
namespace detail {
template <class... Ts, size_t... I>
Result<std::tuple<Ts...>> read_columns(const Row& row, int first, std::index_sequence<I...>) {
    std::tuple<Result<Ts>...> parts{row.get<Ts>(first + static_cast<int>(I))...};
    std::optional<AppError> err;
    ((err = err                    ? err
            : std::get<I>(parts) ? std::nullopt
                                 : std::optional<AppError>(std::get<I>(parts).error())),
     ...);
    if (err) return error::fail(std::move(*err));
    return std::tuple<Ts...>{std::move(*std::get<I>(parts))...};
}
}  // namespace detail

template <class... Ts>
Result<std::tuple<Ts...>> read_columns(const Row& row, int first = 0) {
    return detail::read_columns<Ts...>(row, first, std::index_sequence_for<Ts...>{});
}

template <class... Args>
Result<int> Connection::execute(std::string_view sql, const Args&... args) {
    auto st = prepare(sql);
    if (!st) return error::fail(st.error());
    if (auto b = st->bind_all(args...); !b) return error::fail(b.error());
    if (auto r = st->run(); !r) return error::fail(r.error());
    return changes();
}

// Reads exactly one row with a mapper `Result<T>(const Row&)`; no row gives
// the Database error "Query returned no rows".
template <class F, class... Args>
auto query_row(Connection& conn, std::string_view sql, F&& map, const Args&... args)
    -> std::invoke_result_t<F, const Row&> {
    auto st = conn.prepare(sql);
    if (!st) return error::fail(st.error());
    if (auto b = st->bind_all(args...); !b) return error::fail(b.error());
    auto has = st->step();
    if (!has) return error::fail(has.error());
    if (!*has) return error::fail(AppError::database(std::string(kNoRows)));
    return map(st->row());
}

// Reads at most one row; none gives std::nullopt.
template <class F, class... Args>
auto query_optional(Connection& conn, std::string_view sql, F&& map, const Args&... args)
    -> Result<std::optional<typename std::invoke_result_t<F, const Row&>::value_type>> {
    using T = typename std::invoke_result_t<F, const Row&>::value_type;
    auto st = conn.prepare(sql);
    if (!st) return error::fail(st.error());
    if (auto b = st->bind_all(args...); !b) return error::fail(b.error());
    auto has = st->step();
    if (!has) return error::fail(has.error());
    if (!*has) return std::optional<T>{};
    auto v = map(st->row());
    if (!v) return error::fail(v.error());
    return std::optional<T>{std::move(*v)};
}

// The row count of the last read at one call site. Lists that are read again
// and again reserve their vector once from it instead of growing it by
// doubling, which touches fresh memory at every step and costs more than the
// reads themselves for long lists of large records.
class SizeHint {
public:
    size_t get() const { return n_.load(std::memory_order_relaxed); }
    void set(size_t n) { n_.store(n, std::memory_order_relaxed); }

private:
    std::atomic<size_t> n_{0};
};

// Steps a bound statement to its end, mapping every row; the first failing
// row fails the whole read.
template <class F>
auto collect_rows(Statement& st, F&& map, SizeHint* hint = nullptr)
    -> Result<std::vector<typename std::invoke_result_t<F, const Row&>::value_type>> {
    using T = typename std::invoke_result_t<F, const Row&>::value_type;
    std::vector<T> out;
    if (hint) out.reserve(hint->get());
    for (;;) {
        auto has = st.step();
        if (!has) return error::fail(has.error());
        if (!*has) break;
        auto v = map(st.row());
        if (!v) return error::fail(v.error());
        out.push_back(std::move(*v));
    }
    if (hint) {
        hint->set(out.size());
        // A much shorter result than last time does not keep the large reservation.
        if (out.capacity() > 64 && out.capacity() > 4 * out.size()) out.shrink_to_fit();
    }
    return out;
}

// Reads every row with the mapper; the first failing row fails the whole query.
template <class F, class... Args>
auto query_all(Connection& conn, std::string_view sql, F&& map, const Args&... args)
    -> Result<std::vector<typename std::invoke_result_t<F, const Row&>::value_type>> {
    auto st = conn.prepare(sql);
    if (!st) return error::fail(st.error());
    if (auto b = st->bind_all(args...); !b) return error::fail(b.error());
    return collect_rows(*st, map);
}

// The assignments of a partial update, "column = ?" each with its value, kept
// in the order added. The parts are fixed fragments of the caller's code; only
// the values vary, and they are always bound.
class Assignments {
public:
    template <class T>
    void set(std::string_view part, const T& value) {
        parts_.emplace_back(part);
        values_.push_back(to_value(value));
    }
    // Adds the assignment only when the value is given.
    template <class T>
    void set_if(std::string_view part, const std::optional<T>& value) {
        if (value) set(part, *value);
    }
    // A fixed assignment without a value, such as "is_active = 1".
    void set_fixed(std::string_view part) { parts_.emplace_back(part); }
    bool empty() const { return parts_.empty(); }

    // Runs "UPDATE <table> SET <parts>[, updated_at = datetime('now')] WHERE id = ?"
    // with the values in order and the id last. `table` is a fixed name.
    Result<int> run(Connection& conn, std::string_view table, std::int64_t id, bool touch_updated_at) const {
        std::string sql = "UPDATE ";
        sql += table;
        sql += " SET ";
        for (size_t i = 0; i < parts_.size(); ++i) {
            if (i) sql += ", ";
            sql += parts_[i];
        }
        if (touch_updated_at) sql += ", updated_at = datetime('now')";
        sql += " WHERE id = ?";
        auto st = conn.prepare(sql);
        if (!st) return error::fail(st.error());
        if (auto b = st->bind_values(values_); !b) return error::fail(b.error());
        if (auto b = st->bind(static_cast<int>(values_.size()) + 1, id); !b) return error::fail(b.error());
        if (auto r = st->run(); !r) return error::fail(r.error());
        return conn.changes();
    }

private:
    std::vector<std::string> parts_;
    std::vector<Value> values_;
};

// Reads a single column of a single row.
template <class T, class... Args>
Result<T> query_scalar(Connection& conn, std::string_view sql, const Args&... args) {
    return query_row(conn, sql, [](const Row& r) { return r.get<T>(0); }, args...);
}

// Transaction guard: rolls back in its destructor unless committed, so the
// shared connection is never left inside an open transaction on an early exit.
class Transaction {
public:
    enum class Mode { Deferred, Immediate, Exclusive };

    static Result<Transaction> begin(Connection& conn, Mode mode = Mode::Deferred);

    Transaction(Transaction&& o) noexcept : conn_(o.conn_) { o.conn_ = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();

    Result<void> commit();
    // Rolls back now; a refused ROLLBACK is logged.
    void rollback();

private:
    explicit Transaction(Connection& c) : conn_(&c) {}
    Connection* conn_;
};

// Savepoint guard: every statement of one write or none of them, as its own
// transaction or nested in an open one. Rolls back to its start in its
// destructor unless released. The outermost savepoint is the transaction: when
// its RELEASE (the commit) is refused, for example because another connection
// still reads the file, the whole transaction is rolled back at once, so that
// the connection is never left inside it and the write is refused as a whole.
class Savepoint {
public:
    static Result<Savepoint> begin(Connection& conn);

    Savepoint(Savepoint&& o) noexcept : conn_(o.conn_), outermost_(o.outermost_) { o.conn_ = nullptr; }
    Savepoint& operator=(Savepoint&&) = delete;
    Savepoint(const Savepoint&) = delete;
    ~Savepoint();

    Result<void> release();

private:
    Savepoint(Connection& c, bool outermost) : conn_(&c), outermost_(outermost) {}
    // Undoes every statement since begin() and ends the savepoint.
    void undo();
    Connection* conn_;
    bool outermost_;
};

// Runs `fn` (returning a Result) under a savepoint: its writes stay only when it succeeds.
template <class F>
auto atomically(Connection& conn, F&& fn) -> decltype(fn()) {
    auto sp = Savepoint::begin(conn);
    if (!sp) return error::fail(sp.error());
    auto r = fn();
    if (!r) return r;
    if (auto c = sp->release(); !c) return error::fail(c.error());
    return r;
}

}  // namespace db::sqlite
