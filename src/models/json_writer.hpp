#pragma once
// A one-pass JSON text writer for records and lists of them.
//
// Builds the text straight into one buffer, without an intermediate JSON tree, and
// gives exactly the bytes `models::json::dump(models::json::to_json_value(x))` gives:
// the same keys in the same order, integers in decimal, null for an empty optional,
// enumerations as their texts, and nlohmann's string escaping (", \, \b \f \n \r \t,
// other control characters as \u00xx, everything else as UTF-8; invalid UTF-8 is
// replaced as nlohmann replaces it). Floating-point numbers and records without a
// field table are written by nlohmann, so their text cannot differ either.
//
// A record takes part with a field table: a specialisation of `Fields<T>` whose
// `list` is a tuple of `member("key", &T::m)` in output order (json_fields.hpp
// holds the tables of the stored records).

#include "error.hpp"
#include "models/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace models::json {

template <class T, class M>
struct FieldRef {
    std::string_view key;
    M T::*member;
};

template <class T, class M>
constexpr FieldRef<T, M> member(std::string_view key, M T::*m) {
    return {key, m};
}

// Specialise with `static constexpr auto list = std::tuple{member("id", &T::id), ...};`.
template <class T>
struct Fields;

template <class T>
concept HasFields = requires { Fields<T>::list; };

// Appends `s` as a JSON string (quotes included).
void write_string(std::string& out, std::string_view s);
// Appends a floating-point number exactly as nlohmann writes it.
void write_double(std::string& out, double d);

template <class T>
void write_value(std::string& out, const T& v);

namespace detail {

template <class T>
void write_integer(std::string& out, T v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Each field's text before its value, `,"key":` (`{"key":` for the first), made
// once per record type.
template <class T>
const auto& key_prefixes() {
    static const auto prefixes = std::apply(
        [](const auto&... f) {
            bool first = true;
            return std::array<std::string, sizeof...(f)>{
                (std::string(std::exchange(first, false) ? "{\"" : ",\"") + std::string(f.key) + "\":")...};
        },
        Fields<T>::list);
    return prefixes;
}

template <class T>
void write_record(std::string& out, const T& rec) {
    const auto& prefixes = key_prefixes<T>();
    std::size_t i = 0;
    if constexpr (std::tuple_size_v<std::decay_t<decltype(Fields<T>::list)>> == 0) out.push_back('{');
    std::apply([&](const auto&... f) { ((out.append(prefixes[i++]), write_value(out, rec.*(f.member))), ...); },
               Fields<T>::list);
    out.push_back('}');
}

}  // namespace detail

template <class T>
void write_value(std::string& out, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        out.append(v ? "true" : "false");
    } else if constexpr (std::is_integral_v<T>) {
        detail::write_integer(out, v);
    } else if constexpr (std::is_floating_point_v<T>) {
        write_double(out, static_cast<double>(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
        write_string(out, v);
    } else if constexpr (TextEnum<T>) {
        write_string(out, enum_to_str(v));
    } else if constexpr (is_opt<T>::value) {
        if (!v) out.append("null");
        else write_value(out, *v);
    } else if constexpr (is_vector<T>::value) {
        out.push_back('[');
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out.push_back(',');
            write_value(out, v[i]);
        }
        out.push_back(']');
    } else if constexpr (HasFields<T>) {
        detail::write_record(out, v);
    } else {
        out.append(dump(to_json_value(v)));
    }
}

// Where a JSON array's text may be cut into pieces that are arrays of their own: the
// offsets of its opening bracket, of the commas between its elements once at least
// `every` bytes have passed since the last cut, and of its closing bracket. Piece i
// is the text between cut i and cut i+1 (both excluded); `[` + piece + `]` parses
// to those elements, and the pieces' elements in order are the array's. Empty when
// `text` is not one array without surrounding whitespace (or is 4 GiB or longer).
std::vector<std::uint32_t> array_splits(std::string_view text, std::size_t every);

// Answers at least this long reach the page in parts as bytes (the window's long-answer
// path); shorter ones travel inside the reply text.
inline constexpr std::size_t kLongAnswer = 1024 * 1024;
// About this much text of whole elements in every part of a long list.
inline constexpr std::size_t kPartSize = 1024 * 1024;

// Takes a long list's text in parts while it is still being written. A part holds
// whole elements: the first starts with the list's `[`, every later one with the
// comma before its first element; each ends with the comma after its last element,
// the last one with the closing `]`. Consecutive parts share that comma, so a part
// with its first and last byte turned into `[` and `]` parses to its elements.
class PartSink {
public:
    virtual ~PartSink() = default;
    // Asked once, before the first part: false when parts cannot go now (the text is
    // then kept whole).
    virtual bool open() = 0;
    // One part; false when the receiver is gone: the writer stops.
    virtual bool part(std::string_view text, bool last) = 0;
};

// A list result handed over element by element and written straight into the
// answer's text, so that the list is never held whole: `each(fn)` gives every
// element to `fn` in order (false from `fn`: stop) and answers the first failure.
template <class T>
struct Each {
    std::function<error::Result<void>(const std::function<bool(T&)>&)> each;
};

// Writes a list element by element. Without a sink, or when the sink does not open,
// the whole text stays in one buffer (the bytes `write` gives); once the text reaches
// kLongAnswer it leaves through the sink in parts of about kPartSize.
class ListWriter {
public:
    explicit ListWriter(PartSink* sink) : sink_(sink) { out_.push_back('['); }

    // False once the sink refused a part: nothing more is taken.
    template <class T>
    bool add(const T& v) {
        if (stopped_) return false;
        if (count_++) {
            out_.push_back(',');
            if (sink_ && out_.size() >= (parts_ ? kPartSize : kLongAnswer) && !hand_over(false)) return false;
        }
        write_value(out_, v);
        return true;
    }

    // Ends the list. The whole text when no part went; empty once parts went (the
    // last one is handed over here, `sent()` tells).
    std::string finish();
    // At least one part went through the sink.
    bool sent() const { return parts_ > 0; }
    // The sink refused a part.
    bool stopped() const { return stopped_; }

private:
    bool hand_over(bool last);

    PartSink* sink_;
    std::string out_;
    std::size_t count_ = 0;
    std::size_t parts_ = 0;
    bool stopped_ = false;
};

// The JSON text of `v`.
template <class T>
std::string write(const T& v) {
    std::string out;
    if constexpr (is_vector<T>::value) {
        if (v.size() > 1) {
            // Room for every element at the first one's size and a quarter more (at
            // least 256 and at most 4 KiB each): one allocation for the usual list.
            out.push_back('[');
            write_value(out, v.front());
            const std::size_t each = std::clamp<std::size_t>(out.size() + out.size() / 4, 256, 4096);
            out.reserve(64 + v.size() * each);
            for (std::size_t i = 1; i < v.size(); ++i) {
                out.push_back(',');
                write_value(out, v[i]);
            }
            out.push_back(']');
            return out;
        }
    }
    write_value(out, v);
    return out;
}

}  // namespace models::json
