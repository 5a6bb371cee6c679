/*
 * Checks a minisign signature over a message held in memory, and returns the trusted comment only
 * after two Ed25519 checks have passed. The key and signature texts are split into lines and their
 * Base64 lines decoded to raw bytes; sizes, algorithm and key id are compared before any signature
 * is tested. The first signature covers the message or its hash, the second covers the first
 * signature followed by the trusted comment.
 */
#include "platform/services/minisign.hpp"

#include <sodium.h>

#include <vector>

namespace platform::minisign {

namespace {
// Blank lines are dropped and a trailing CR is cut, so CRLF files and a final newline don't change
// the line count: "a\r\n\r\nb" gives "a" and "b". The views point into `text`, which must outlive
// them.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) out.push_back(line);
        // Needed before the step below: npos + 1 wraps to 0, so nothing would be removed and the
        // loop would never end.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

constexpr size_t kKeyIdBytes = 8;
}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
    if (sodium_init() < 0) return std::unexpected("libsodium failed to start");
    // Four characters decode to three bytes, and the extra 3 cover what the division drops: 10
    // characters reserve 9 bytes. The resize below trims to the real length.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t len = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first character it can't use and still reports
    // success, so `end` must be compared with the end of the input to refuse trailing text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::unexpected("invalid Base64");
    out.resize(len);
    return out;
}

std::expected<Verified, std::string> verify(std::string_view message, std::string_view signature,
                                            std::string_view public_key) {
    if (sodium_init() < 0) return std::unexpected("libsodium failed to start");

    // The public key: "Ed" + key id (8) + Ed25519 key (32).
    auto key_lines = lines(public_key);
    if (!key_lines.empty() && starts_with(key_lines.front(), "untrusted comment:")) key_lines.erase(key_lines.begin());
    if (key_lines.size() != 1) return std::unexpected("the public key is malformed");
    auto key = base64_decode(key_lines[0]);
    // 2 + 8 + 32 = 42 bytes. The exact size is what allows the fixed offsets used further down.
    if (!key || key->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || key->substr(0, 2) != "Ed")
        return std::unexpected("the public key is malformed");

    // The signature file: untrusted comment, signature, trusted comment, global signature.
    auto sig_lines = lines(signature);
    if (sig_lines.size() != 4 || !starts_with(sig_lines[0], "untrusted comment:") ||
        !starts_with(sig_lines[2], "trusted comment: "))
        return std::unexpected("the signature is malformed");
    auto sig = base64_decode(sig_lines[1]);
    if (!sig || sig->size() != 2 + kKeyIdBytes + crypto_sign_BYTES) return std::unexpected("the signature is malformed");
    auto global = base64_decode(sig_lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) return std::unexpected("the signature is malformed");

    const std::string algorithm = sig->substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED") return std::unexpected("unsupported signature algorithm");
    // Compares bytes 2 to 9 of both blobs. This only gives a clearer error for a wrong key; the
    // proof is the signature check below.
    if (sig->compare(2, kKeyIdBytes, *key, 2, kKeyIdBytes) != 0)
        return std::unexpected("the package was signed with a different key");

    const auto* pk = reinterpret_cast<const unsigned char*>(key->data() + 2 + kKeyIdBytes);
    const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 2 + kKeyIdBytes);

    int ok;
    // "ED" signs the 64-byte BLAKE2b hash of the message, "Ed" the message itself. The digest must
    // have the full length, as BLAKE2b gives unrelated output for other lengths.
    if (algorithm == "ED") {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(message.data()),
                           message.size(), nullptr, 0);
        ok = crypto_sign_verify_detached(sig_bytes, digest, sizeof digest, pk);
    } else {
        ok = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(message.data()),
                                         message.size(), pk);
    }
    if (ok != 0) return std::unexpected("the signature does not match the package");

    // The trusted comment is signed together with the signature.
    std::string trusted(sig_lines[2].substr(std::string_view("trusted comment: ").size()));
    // Only the 64 signature bytes are covered, without algorithm and key id. The length is passed
    // because raw bytes may contain zeros.
    std::string signed_text(sig->data() + 2 + kKeyIdBytes, crypto_sign_BYTES);
    signed_text += trusted;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(),
                                    pk) != 0)
        return std::unexpected("the trusted comment does not match its signature");
    return Verified{std::move(trusted)};
}

}  // namespace platform::minisign
