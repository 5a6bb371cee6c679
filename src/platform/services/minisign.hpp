#pragma once
// Verification of minisign signatures (Ed25519; the pre-hashed BLAKE2b-512 form
// and the legacy form), including the signed trusted comment.

#include <expected>
#include <string>
#include <string_view>

namespace platform::minisign {

struct Verified {
    std::string trusted_comment;
};

// `public_key`: the public-key file (an "untrusted comment:" line and the key
// line) or just the key line. `signature`: the signature file's four lines.
std::expected<Verified, std::string> verify(std::string_view message, std::string_view signature,
                                            std::string_view public_key);

// Decodes standard Base64 (RFC 4648, padding required); an error for anything else.
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace platform::minisign
