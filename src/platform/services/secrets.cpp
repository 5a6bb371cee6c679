/*
 * Reads, stores and deletes passwords through libsecret's blocking calls, each entry addressed by
 * its service and account. The three operations share one schema and turn a GError into their
 * error text through `failure`, which also frees it.
 */
#include "platform/services/secrets.hpp"

#include "platform/gobj.hpp"

#include <libsecret/secret.h>

namespace platform::secrets {

namespace {
// The schema name takes part in matching, so changing it would hide the entries already stored.
// The null name ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {"app.orvanta.Orvanta.Credential",
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Takes ownership of `e`, which may be null.
std::string failure(const char* what, GError* e) {
    std::string text = std::string("Credential store: ") + what + ": " + error_text(e, "no Secret Service");
    if (e) g_error_free(e);
    return text;
}
}  // namespace

std::expected<std::optional<std::string>, std::string> get(const std::string& service, const std::string& account) {
    GError* e = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &e, "service", service.c_str(), "account",
                                               account.c_str(), nullptr);
    if (e) return std::unexpected(failure("cannot read", e));
    // Null without an error means there is no such entry: a success holding an empty optional.
    if (!value) return std::optional<std::string>{};
    std::string out(value);
    // libsecret's own free function clears the buffer before releasing it.
    secret_password_free(value);
    return std::optional<std::string>{std::move(out)};
}

std::expected<void, std::string> set(const std::string& service, const std::string& account,
                                     const std::string& secret) {
    GError* e = nullptr;
    // The label is for people browsing the keyring; lookups go by the attributes. Storing the same
    // pair again replaces the entry.
    std::string label = "Orvanta: " + account;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                             nullptr, &e, "service", service.c_str(), "account", account.c_str(),
                                             nullptr);
    if (!ok || e) return std::unexpected(failure("cannot store", e));
    return {};
}

std::expected<void, std::string> remove(const std::string& service, const std::string& account) {
    GError* e = nullptr;
    // The returned boolean is false when nothing matched, so only the error is looked at and
    // deleting an absent entry succeeds.
    secret_password_clear_sync(schema(), nullptr, &e, "service", service.c_str(), "account", account.c_str(),
                               nullptr);
    if (e) return std::unexpected(failure("cannot delete", e));
    return {};
}

}  // namespace platform::secrets
