/*
 * Turns the backup records into JSON and checks or repairs text that should be UTF-8. The to_json
 * methods write optional values as null, so the keys do not depend on the content. is_valid_utf8
 * and utf8_lossy both step through the bytes with sequence_length, so they agree on what is valid:
 * text that passes the first comes out of the second unchanged.
 */
#include "backup/records.hpp"

namespace backup {

Json BackupResult::to_json() const {
    Json j = Json::object();
    j["success"] = success;
    j["message"] = message;
    j["backupPath"] = backup_path ? Json(*backup_path) : Json(nullptr);
    j["durationMs"] = duration_ms;
    j["imageCount"] = image_count;
    return j;
}

Json BackupInfo::to_json() const {
    Json j = Json::object();
    j["filename"] = filename;
    j["path"] = path;
    j["size"] = size;
    j["createdAt"] = created_at;
    j["imageCount"] = image_count ? Json(*image_count) : Json(nullptr);
    j["isValid"] = is_valid;
    return j;
}

Json CloudDirectory::to_json() const {
    Json j = Json::object();
    j["name"] = name;
    j["path"] = path;
    j["provider"] = provider;
    return j;
}

Json RestoreResult::to_json() const {
    Json j = Json::object();
    j["success"] = success;
    j["message"] = message;
    j["restarting"] = restarting;
    return j;
}

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0.
size_t sequence_length(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n;
    // Only the second byte has a range that depends on the lead byte. The narrower limits shut out
    // overlong forms (after E0 and F0), surrogates (after ED) and values above U+10FFFF (after
    // F4). C0 and C1 could only begin overlong forms and are refused as lead bytes.
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else return 0;
    // Must come before the reads below, which would otherwise run past the end on a cut-off
    // sequence.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}
}  // namespace

bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t n = sequence_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t n = sequence_length(s, i);
        // The bytes 61 E2 82 62 become "a", one U+FFFD and "b": E2 lacks its third byte, and 82 is
        // skipped with it. A replacement takes three bytes, so the result can be longer than the
        // input.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // A truncated or broken sequence counts as one replaced unit: skip
            // the lead byte and any continuation bytes that follow it.
            ++i;
            while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && sequence_length(s, i) == 0) ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace backup
