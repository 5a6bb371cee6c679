#pragma once
// Small helpers of the storage modules: reading a row's columns by position
// into a tuple, and building one partial UPDATE from fixed assignment fragments
// and bound values (the SQL text only ever holds the fragments, every value is
// bound).

#include "db/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace db::sqlite {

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

// Reads the columns first, first + 1, ... with the strict readers of `Row::get`;
// the first failing column fails the whole read.
template <class... Ts>
Result<std::tuple<Ts...>> read_columns(const Row& row, int first = 0) {
    return detail::read_columns<Ts...>(row, first, std::index_sequence_for<Ts...>{});
}

class UpdateSet {
public:
    using Value = std::variant<Null, std::int64_t, std::string>;

    // `fragment` is fixed SQL such as "title = ?"; the value binds to its "?".
    void set(std::string_view fragment, Value v) {
        parts_.emplace_back(fragment);
        values_.push_back(std::move(v));
        bound_.push_back(true);
    }
    // Adds the assignment only when the value is given.
    template <class T>
    void set_if(std::string_view fragment, const std::optional<T>& v) {
        if (v) set(fragment, Value(*v));
    }
    // A fixed assignment without a value, such as "updated_at = datetime('now')".
    void set_fixed(std::string_view fragment) {
        parts_.emplace_back(fragment);
        values_.emplace_back(Null{});
        bound_.push_back(false);
    }
    bool empty() const { return parts_.empty(); }

    // Runs `head` + the assignments joined with ", " + " WHERE id = ?", binding
    // the values in order and the id last.
    Result<void> run(Connection& conn, std::string_view head, std::int64_t id) const {
        std::string sql(head);
        for (size_t i = 0; i < parts_.size(); ++i) {
            if (i) sql += ", ";
            sql += parts_[i];
        }
        sql += " WHERE id = ?";
        auto st = conn.prepare(sql);
        if (!st) return error::fail(st.error());
        int index = 0;
        for (size_t i = 0; i < values_.size(); ++i) {
            if (!bound_[i]) continue;
            auto b = std::visit([&](const auto& v) { return st->bind(++index, v); }, values_[i]);
            if (!b) return error::fail(b.error());
        }
        if (auto b = st->bind(++index, id); !b) return error::fail(b.error());
        return st->run();
    }

private:
    std::vector<std::string> parts_;
    std::vector<Value> values_;
    std::vector<bool> bound_;
};

}  // namespace db::sqlite
