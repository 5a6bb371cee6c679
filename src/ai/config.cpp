/*
 * Reads and writes the settings through the Platform port, joining two sources into one AiConfig.
 * Both public functions begin with open_store, so other entries of an object document survive a
 * save. get_config can also write: when the entry still carries an apiKey, it moves the key first
 * and reads it back afterwards. Platform and field failures come back as AppError texts.
 */
#include "ai/config.hpp"

#include "logging.hpp"

namespace ai::config {

using error::AppError;
using error::Result;
using models::AiConfig;
using models::Json;

namespace {

constexpr std::string_view kTarget = "ai::config";

// A missing item is not an error but yields an empty key; only a failing credential store is
// reported.
Result<std::string> read_key(ports::Platform& platform) {
    auto key = platform.secret_get(std::string(kSecretAccount));
    if (!key) return error::fail(AppError::other("Failed to read the API key from the credential store: " + key.error()));
    return key->value_or(std::string());
}

Result<Json> open_store(ports::Platform& platform) {
    auto store = platform.store_load(std::string(kStoreFile));
    if (!store) return error::fail(AppError::other("Failed to open store: " + store.error()));
    // A document whose root is not an object counts as empty, so callers can look up and assign
    // keys without checking its type.
    if (!store->is_object()) return Json::object();
    return std::move(*store);
}

}  // namespace

Result<AiConfig> get_config(ports::Platform& platform) {
    auto store = open_store(platform);
    if (!store) return error::fail(store.error());
    auto it = store->find(kStoreKey);
    if (it == store->end()) {
        auto key = read_key(platform);
        if (!key) return error::fail(key.error());
        AiConfig config;
        config.api_key = std::move(*key);
        return config;
    }
    const Json& value = *it;
    if (!value.is_object())
        return error::fail(AppError::other("invalid type: " + ::models::json::describe(value) + ", expected struct AiConfig"));
    auto url = ::models::json::strict_field<std::string>(value, "apiUrl");
    if (!url) return error::fail(AppError::other(url.error()));
    auto model = ::models::json::strict_field<std::string>(value, "modelName");
    if (!model) return error::fail(AppError::other(model.error()));
    std::optional<std::string> legacy_key;
    if (auto k = value.find("apiKey"); k != value.end()) {
        auto text = ::models::json::read<std::string>(*k);
        if (!text) return error::fail(AppError::other(text.error() + " at field `apiKey`"));
        legacy_key = std::move(*text);
    }

    if (legacy_key) {
        // Move the key out of the file, once.
        if (!legacy_key->empty()) {
            // The key is stored before the file is rewritten: if this step fails, the file still
            // holds the key and the next call tries again. An empty old key is not stored, so it
            // cannot replace one already there, but its field is still removed below.
            if (auto s = platform.secret_set(std::string(kSecretAccount), *legacy_key); !s)
                return error::fail(AppError::other("Failed to store the API key in the credential store: " + s.error()));
        }
        Json cleaned = value;
        cleaned.erase("apiKey");
        Json whole = *store;
        whole[std::string(kStoreKey)] = std::move(cleaned);
        if (auto s = platform.store_save(std::string(kStoreFile), whole); !s)
            return error::fail(AppError::other("Failed to save store: " + s.error()));
        logging::info(kTarget, "[AI] API key moved from the settings file to the credential store");
    }

    // Read after the move, so that a key moved just now is the one returned.
    auto key = read_key(platform);
    if (!key) return error::fail(key.error());
    return AiConfig{std::move(*url), std::move(*key), std::move(*model)};
}

Result<void> set_config(ports::Platform& platform, const AiConfig& config) {
    auto store = open_store(platform);
    if (!store) return error::fail(store.error());
    const std::string account(kSecretAccount);
    auto s = config.api_key.empty() ? platform.secret_delete(account) : platform.secret_set(account, config.api_key);
    if (!s) return error::fail(AppError::other("Failed to store the API key in the credential store: " + s.error()));
    // Built afresh with two members, so a leftover apiKey is dropped; if it stayed, the next
    // get_config would move it over the key stored above.
    Json value = Json::object();
    value["apiUrl"] = config.api_url;
    value["modelName"] = config.model_name;
    (*store)[std::string(kStoreKey)] = std::move(value);
    if (auto saved = platform.store_save(std::string(kStoreFile), *store); !saved)
        return error::fail(AppError::other("Failed to save store: " + saved.error()));
    return {};
}

}  // namespace ai::config
