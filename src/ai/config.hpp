#pragma once
// The chat-service settings: URL and model in the store file "ai_config.json"
// (key "ai_config"), the API key in the credential store.

#include "ai/models.hpp"
#include "error.hpp"
#include "ports.hpp"

namespace ai::config {

inline constexpr std::string_view kStoreFile = "ai_config.json";
inline constexpr std::string_view kStoreKey = "ai_config";
// The credential-store account of the API key.
inline constexpr std::string_view kSecretAccount = "ai_api_key";

// The stored settings, or the defaults with the stored key. A key still found
// in the file (older versions kept it there) is moved to the credential store.
error::Result<models::AiConfig> get_config(ports::Platform& platform);

// Stores the URL and model in the file and the key in the credential store
// (an empty key removes the item).
error::Result<void> set_config(ports::Platform& platform, const models::AiConfig& config);

}  // namespace ai::config
