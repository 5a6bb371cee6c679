#pragma once
// The command table and the machinery that turns a typed command function into
// a row of it.
//
// A command function is a free function returning error::Result<R>. Its
// parameters are of two kinds:
//   - registered objects, taken from the dispatcher's Context: `state::AppState&`,
//     `ports::Platform&`, `backup::scheduler::BackupScheduler&`, `runtime::Runtime&`,
//     or the whole `Context&` (for an async command this is the task's own copy:
//     copy out what a detached task needs, never keep the reference);
//   - JSON arguments, read by key in parameter order with the strict readers of
//     models/json.hpp (any type `models::json::read<T>` knows: integers, texts,
//     flags, byte vectors, records and lists of them; `std::optional<T>` for a key
//     that may be absent or null).
// The row names the JSON keys; their count is checked against the function at
// compile time.

#include "commands/dispatcher.hpp"
#include "error.hpp"
#include "models/json.hpp"
#include "models/json_fields.hpp"
#include "models/json_writer.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace commands {

// How a command runs.
//   Sync: in arrival order, on the dispatcher's command thread when it has one (the
//     program), else on the thread that delivers the call, answered before handle() returns.
//   Async: as a task on the runtime's workers, answered when it finishes.
//   Blocking: synchronous in the interface, but it waits for a desktop program
//     (the system opener), so it is served on a worker like an async command to
//     keep the window's thread free.
enum class Mode { Sync, Async, Blocking };

// A finished call: ok and the result's JSON text, or not ok and a JSON string. The
// text of a long list may have left through the call's part sink instead (json is
// then empty; the sink knows).
struct Outcome {
    bool ok;
    std::string json;
};

using models::json::Each;
using models::json::PartSink;

struct Command;
using Handler = Outcome (*)(const Command&, Context&, const Json&, PartSink*);

struct Command {
    std::string_view name;
    Mode mode;
    std::vector<std::string_view> keys;  // JSON argument keys, in parameter order
    Handler run;
    bool takes_state = false;  // the function receives state::AppState& (the database)
    // Runs where the call is received, before it is queued, so that its effect
    // begins in the order of the calls (a restore's request stops the writes
    // that come after it). Must not wait.
    void (*received)(Context&) = nullptr;
};

// The row with `on_receipt` as its `received`.
inline Command on_receipt(Command c, void (*received)(Context&)) {
    c.received = received;
    return c;
}

// The whole interface: every command, in one list (table.cpp).
const std::vector<Command>& command_table();
// The row of a name (exact, case-sensitive), or nullptr.
const Command* find_command(std::string_view name);

// Runs a row's handler; any exception escaping it becomes an error outcome. A list
// result's text goes through `parts` in parts once it is long (may be null).
Outcome run_command(const Command& cmd, Context& ctx, const Json& args, PartSink* parts = nullptr);

// The error outcome of a text: the text as a JSON string.
Outcome error_outcome(const std::string& text);

namespace detail {

template <class T>
struct fn_traits;
template <class R, class... A>
struct fn_traits<error::Result<R> (*)(A...)> {
    using result = R;
    using args = std::tuple<A...>;
};
template <class R, class... A>
struct fn_traits<error::Result<R> (*)(A...) noexcept> : fn_traits<error::Result<R> (*)(A...)> {};

// Registered objects and the key that names them in error texts.
template <class T>
struct Injected {
    static constexpr bool value = false;
};
template <>
struct Injected<state::AppState&> {
    static constexpr bool value = true;
    static constexpr std::string_view key = "state";
    static state::AppState* get(Context& c) { return c.state.get(); }
};
template <>
struct Injected<ports::Platform&> {
    static constexpr bool value = true;
    static constexpr std::string_view key = "app";
    static ports::Platform* get(Context& c) { return c.platform; }
};
template <>
struct Injected<::backup::scheduler::BackupScheduler&> {
    static constexpr bool value = true;
    static constexpr std::string_view key = "scheduler";
    static ::backup::scheduler::BackupScheduler* get(Context& c) { return c.scheduler.get(); }
};
template <>
struct Injected<runtime::Runtime&> {
    static constexpr bool value = true;
    static constexpr std::string_view key = "runtime";
    static runtime::Runtime* get(Context& c) { return c.runtime; }
};
template <>
struct Injected<Context&> {
    static constexpr bool value = true;
    static constexpr std::string_view key = "context";
    static Context* get(Context& c) { return &c; }
};

template <class A>
constexpr bool is_injected = Injected<A>::value;

template <class Tuple>
struct json_count;
template <class... A>
struct json_count<std::tuple<A...>> {
    static constexpr std::size_t value = (std::size_t{0} + ... + (is_injected<A> ? 0 : 1));
};

template <auto F>
constexpr std::size_t json_params = json_count<typename fn_traits<decltype(F)>::args>::value;

template <class Tuple>
struct has_state;
template <class... A>
struct has_state<std::tuple<A...>> {
    static constexpr bool value = (false || ... || std::is_same_v<A, state::AppState&>);
};
template <auto F>
constexpr bool takes_state = has_state<typename fn_traits<decltype(F)>::args>::value;

template <class A>
using Slot = std::conditional_t<is_injected<A>, std::remove_reference_t<A>*, std::optional<std::remove_cvref_t<A>>>;

std::string state_missing(std::string_view key, std::string_view command);
std::string invalid_args(std::string_view key, std::string_view command, const std::string& why);

// Fills one parameter slot; on failure leaves the error text in `err`.
template <class A>
bool load(Slot<A>& slot, Context& ctx, const Json& args, const Command& cmd, std::size_t json_index,
          std::string& err) {
    if constexpr (is_injected<A>) {
        slot = Injected<A>::get(ctx);
        if (!slot) err = state_missing(Injected<A>::key, cmd.name);
        return slot != nullptr;
    } else {
        using T = std::remove_cvref_t<A>;
        std::string_view key = cmd.keys[json_index];
        const Json* value = nullptr;
        if (args.is_object()) {
            auto it = args.find(key);
            if (it != args.end() && !it->is_null()) value = &*it;
        } else if (!args.is_null()) {
            err = invalid_args(key, cmd.name, "the arguments must be a JSON object, found " + models::json::describe(args));
            return false;
        }
        if (!value) {
            if constexpr (models::json::is_opt<T>::value) {
                slot.emplace();
                return true;
            } else {
                err = invalid_args(key, cmd.name, "missing required key `" + std::string(key) + "`");
                return false;
            }
        }
        auto r = models::json::read<T>(*value);
        if (!r) {
            err = invalid_args(key, cmd.name, r.error());
            return false;
        }
        slot.emplace(std::move(*r));
        return true;
    }
}

template <class A>
decltype(auto) unwrap(Slot<A>& slot) {
    if constexpr (is_injected<A>) return static_cast<A>(*slot);
    else return std::move(*slot);
}

template <class T>
struct is_each : std::false_type {};
template <class T>
struct is_each<Each<T>> : std::true_type {};

// The end of a list written element by element.
Outcome list_outcome(models::json::ListWriter& out);

template <class R>
Outcome to_outcome(error::Result<R>&& r, PartSink* parts) {
    if (!r) return error_outcome(r.error().to_string());
    if constexpr (std::is_void_v<R>) {
        return {true, "null"};
    } else if constexpr (is_each<R>::value) {
        models::json::ListWriter out(parts);
        auto done = r->each([&](auto& element) { return out.add(element); });
        if (!done) return error_outcome(done.error().to_string());
        return list_outcome(out);
    } else if constexpr (models::json::is_vector<R>::value) {
        if (!parts) return {true, models::json::write(*r)};
        models::json::ListWriter out(parts);
        for (const auto& element : *r)
            if (!out.add(element)) break;
        return list_outcome(out);
    } else {
        return {true, models::json::write(*r)};
    }
}

// For each parameter, its position among the JSON parameters.
template <class... A>
constexpr std::array<std::size_t, sizeof...(A)> json_indices() {
    constexpr std::array<bool, sizeof...(A)> injected{is_injected<A>...};
    std::array<std::size_t, sizeof...(A)> out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = n;
        if (!injected[i]) ++n;
    }
    return out;
}

template <auto F, class... A, std::size_t... I>
Outcome invoke_with(const Command& cmd, Context& ctx, const Json& args, PartSink* parts, std::tuple<A...>*,
                    std::index_sequence<I...>) {
    [[maybe_unused]] constexpr auto json_index = json_indices<A...>();
    std::tuple<Slot<A>...> slots;
    std::string err;
    // Left to right; the first failing parameter stops the reading.
    bool ok = (load<A>(std::get<I>(slots), ctx, args, cmd, json_index[I], err) && ...);
    if (!ok) return error_outcome(err);
    return to_outcome(F(unwrap<A>(std::get<I>(slots))...), parts);
}

template <auto F>
Outcome invoke(const Command& cmd, Context& ctx, const Json& args, PartSink* parts) {
    using Args = typename fn_traits<decltype(F)>::args;
    return invoke_with<F>(cmd, ctx, args, parts, static_cast<Args*>(nullptr),
                          std::make_index_sequence<std::tuple_size_v<Args>>{});
}

}  // namespace detail

// A row bound to a command function; `keys` are its JSON argument keys in order.
template <auto F, std::size_t N>
Command bind(std::string_view name, Mode mode, const std::string_view (&keys)[N]) {
    static_assert(detail::json_params<F> == N, "the row's keys must match the function's JSON parameters");
    return Command{name, mode, std::vector<std::string_view>(keys, keys + N), &detail::invoke<F>, detail::takes_state<F>};
}
template <auto F>
Command bind(std::string_view name, Mode mode) {
    static_assert(detail::json_params<F> == 0, "the function reads JSON arguments: name their keys");
    return Command{name, mode, {}, &detail::invoke<F>, detail::takes_state<F>};
}

}  // namespace commands
