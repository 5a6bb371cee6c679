#pragma once
// JSON reading and writing shared by every record and input.
//
// Reading rules: a missing key and null both mean "not given"; an empty text is
// a value; unknown keys are ignored; integers must be JSON integers within the
// target type's range; texts must be strings; flags booleans; enumerations only
// their exact lower-case texts. Failure messages name the key.
//
// Writing: records build an ordered_json with every key present, in declared
// order, null for an empty optional.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace models::json {

using Json = nlohmann::ordered_json;

// A reading failure: the JSON reader's message.
template <class T>
using ReadResult = std::expected<T, std::string>;

inline std::unexpected<std::string> read_error(std::string m) { return std::unexpected<std::string>(std::move(m)); }

// The deepest nesting a call may carry: a message or an argument tree nested
// deeper is refused before anything walks it recursively.
inline constexpr std::size_t kMaxDepth = 64;

// The nesting depth of a value (a scalar is 0, [] and {} are 1), found without
// recursion; counting stops past `limit` (the answer is then limit + 1).
std::size_t nesting_depth(const Json& v, std::size_t limit = kMaxDepth);
// The same for a JSON text, from its brackets outside strings (the text need
// not be valid JSON).
std::size_t text_nesting_depth(std::string_view text, std::size_t limit = kMaxDepth);

// Describes a JSON value for messages: `string "abc"`, `integer 3`, `floating point 1.5` ...
std::string describe(const Json& v);

// Enumerations stored and sent as texts. Specialise with
//   static constexpr std::array<std::string_view, N> texts{...};
// for an enum whose values are 0..N-1 in the same order.
template <class E>
struct EnumTexts;

template <class E>
std::optional<E> enum_from_str(std::string_view s) {
    const auto& t = EnumTexts<E>::texts;
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] == s) return static_cast<E>(i);
    return std::nullopt;
}

template <class E>
std::string_view enum_to_str(E e) {
    return EnumTexts<E>::texts[static_cast<size_t>(e)];
}

template <class E>
concept TextEnum = std::is_enum_v<E> && requires { EnumTexts<E>::texts; };

// A record readable from JSON: `static ReadResult<T> from_json(const Json&)` on
// an object, and `static constexpr std::array<std::string_view, N> kFields` so
// that the array form (fields in declaration order) reads too.
template <class T>
concept JsonRecord = requires(const Json& j) {
    { T::from_json(j) } -> std::same_as<ReadResult<T>>;
    T::kFields;
};

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {
    using type = T;
};
template <class T>
struct is_opt : std::false_type {};
template <class T>
struct is_opt<std::optional<T>> : std::true_type {
    using type = T;
};

template <class T>
constexpr std::string_view type_name() {
    if constexpr (std::is_same_v<T, bool>) return "a boolean";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
    else if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<T, double>) return "f64";
    else if constexpr (std::is_same_v<T, std::string>) return "a string";
    else return "a value";
}

// Reads one value (not a field) of type T.
template <class T>
ReadResult<T> read(const Json& v);

namespace detail {
template <class T>
ReadResult<T> read_integer(const Json& v) {
    constexpr auto name = type_name<T>();
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return read_error("invalid value: integer `" + std::to_string(u) + "`, expected " + std::string(name));
        return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
            return read_error("invalid value: integer `" + std::to_string(i) + "`, expected " + std::string(name));
        return static_cast<T>(i);
    }
    return read_error("invalid type: " + describe(v) + ", expected " + std::string(name));
}
}  // namespace detail

template <class T>
ReadResult<T> read(const Json& v) {
    if constexpr (std::is_same_v<T, Json>) {
        return v;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) return read_error("invalid type: " + describe(v) + ", expected a boolean");
        return v.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        return detail::read_integer<T>(v);
    } else if constexpr (std::is_same_v<T, double>) {
        if (!v.is_number()) return read_error("invalid type: " + describe(v) + ", expected f64");
        return v.get<double>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) return read_error("invalid type: " + describe(v) + ", expected a string");
        return v.get<std::string>();
    } else if constexpr (TextEnum<T>) {
        if (!v.is_string()) return read_error("invalid type: " + describe(v) + ", expected a string");
        const auto& s = v.get_ref<const std::string&>();
        if (auto e = enum_from_str<T>(s)) return *e;
        std::string msg = "unknown variant `" + s + "`, expected one of ";
        const auto& t = EnumTexts<T>::texts;
        for (size_t i = 0; i < t.size(); ++i) msg += (i ? ", `" : "`") + std::string(t[i]) + "`";
        return read_error(msg);
    } else if constexpr (is_opt<T>::value) {
        if (v.is_null()) return T{};
        auto inner = read<typename is_opt<T>::type>(v);
        if (!inner) return read_error(inner.error());
        return T{std::move(*inner)};
    } else if constexpr (is_vector<T>::value) {
        // Bytes that came as bytes (a binary value), or as a list of byte values.
        if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>)
            if (v.is_binary()) return T(v.get_binary().begin(), v.get_binary().end());
        if (!v.is_array()) return read_error("invalid type: " + describe(v) + ", expected a sequence");
        T out;
        out.reserve(v.size());
        for (const auto& e : v) {
            auto item = read<typename is_vector<T>::type>(e);
            if (!item) return read_error(item.error());
            out.push_back(std::move(*item));
        }
        return out;
    } else if constexpr (JsonRecord<T>) {
        if (v.is_object()) return T::from_json(v);
        // A record may name itself in errors ("struct AiConfig") with kExpecting.
        constexpr bool named = requires { T::kExpecting; };
        if (v.is_array()) {
            // The array form: fields in declaration order.
            constexpr auto& fields = T::kFields;
            if (v.size() > fields.size()) {
                if constexpr (named)
                    return read_error("invalid length " + std::to_string(v.size()) + ", expected " +
                                      std::string(T::kExpecting) + " with " + std::to_string(fields.size()) +
                                      " elements");
                return read_error("invalid length " + std::to_string(v.size()) + ", expected at most " +
                                  std::to_string(fields.size()) + " elements");
            }
            Json obj = Json::object();
            for (size_t i = 0; i < v.size(); ++i) obj[std::string(fields[i])] = v[i];
            return T::from_json(obj);
        }
        if constexpr (named) return read_error("invalid type: " + describe(v) + ", expected " + std::string(T::kExpecting));
        return read_error("invalid type: " + describe(v) + ", expected a map");
    } else {
        static_assert(sizeof(T) == 0, "no JSON reader for this type");
    }
}

// A required field: missing or null fails with "missing field `key`".
template <class T>
ReadResult<T> field(const Json& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        if constexpr (is_opt<T>::value) return T{};
        else return read_error("missing field `" + std::string(key) + "`");
    }
    auto v = read<T>(*it);
    if (!v) return read_error(v.error() + " at field `" + std::string(key) + "`");
    return v;
}

// A required field that refuses null as a value of the wrong type: missing
// fails with "missing field `key`", null with "invalid type: null, expected ...".
// For a std::optional<T> a missing key or null gives std::nullopt.
template <class T>
ReadResult<T> strict_field(const Json& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        if constexpr (is_opt<T>::value) return T{};
        else return read_error("missing field `" + std::string(key) + "`");
    }
    auto v = read<T>(*it);
    if (!v) return read_error(v.error() + " at field `" + std::string(key) + "`");
    return v;
}

// An optional field: missing and null both give std::nullopt.
template <class T>
ReadResult<std::optional<T>> opt_field(const Json& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::optional<T>{};
    auto v = read<T>(*it);
    if (!v) return read_error(v.error() + " at field `" + std::string(key) + "`");
    return std::optional<T>{std::move(*v)};
}

// A field with three states: absent (keep), null (clear), value (set).
template <class T>
struct Patch {
    enum class State { Absent, Null, Value } state = State::Absent;
    std::optional<T> value;

    bool absent() const { return state == State::Absent; }
    bool is_null() const { return state == State::Null; }
    bool has_value() const { return state == State::Value; }
    bool operator==(const Patch&) const = default;

    static Patch absent_() { return {}; }
    static Patch null_() { return {State::Null, std::nullopt}; }
    static Patch of(T v) { return {State::Value, std::move(v)}; }
};

template <class T>
ReadResult<Patch<T>> patch_field(const Json& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end()) return Patch<T>{};
    if (it->is_null()) return Patch<T>::null_();
    auto v = read<T>(*it);
    if (!v) return read_error(v.error() + " at field `" + std::string(key) + "`");
    return Patch<T>::of(std::move(*v));
}

// Unwraps a ReadResult inside a from_json body: `OV_TRY(x, field<int64_t>(j, "id"));`
#define ORVANTA_JSON_TRY(var, expr)                                  \
    auto var##_r = (expr);                                           \
    if (!var##_r) return ::models::json::read_error(var##_r.error()); \
    auto var = std::move(*var##_r)

// Writing helpers.
template <class T>
Json to_json_value(const T& v);

template <class T>
Json to_json_value(const T& v) {
    if constexpr (is_opt<T>::value) {
        if (!v) return nullptr;
        return to_json_value(*v);
    } else if constexpr (TextEnum<T>) {
        return std::string(enum_to_str(v));
    } else if constexpr (is_vector<T>::value) {
        Json a = Json::array();
        for (const auto& e : v) a.push_back(to_json_value(e));
        return a;
    } else if constexpr (requires { v.to_json(); }) {
        return v.to_json();
    } else {
        return Json(v);
    }
}

// Serialises any JSON value as text; invalid UTF-8 is replaced, never thrown on.
std::string dump(const Json& v);

}  // namespace models::json
