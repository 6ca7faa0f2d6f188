#include "platform/linux/libsecret_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <utility>

namespace reelhold {
namespace {

constexpr const char* kLockedText = "the keyring is locked";

template <class T>
struct ObjectUnref {
    void operator()(T* object) const noexcept { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, ObjectUnref<T>>;

struct ErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct HashTableUnref {
    void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct ObjectListFree {
    void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};
using ObjectList = std::unique_ptr<GList, ObjectListFree>;

struct ValueUnref {
    void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Items are matched on service and account alone, so an item written by another tool with the
// same two attributes is found too.
const SecretSchema* account_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.freedesktop.Secret.Generic";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Thrown inside this file only; every public call turns it into its answer.
[[noreturn]] void fail(bool opening, const GError* error, const char* fallback) {
    throw SecretFailure{opening, error && error->message ? error->message : fallback};
}

[[noreturn]] void fail_locked() { throw SecretFailure{false, kLockedText}; }

// A connection of its own with a session for passing secrets. Failing here means the keyring
// could not be reached at all: no session bus, or no Secret Service on it.
Owned<SecretService> open_service() {
    GError* raw = nullptr;
    SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                      SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (!service) fail(true, error.get(), "the keyring could not be reached");
    return Owned<SecretService>(service);
}

Attributes attributes_of(const std::string& service, const std::string& account) {
    return Attributes(secret_attributes_build(account_schema(), "service", service.c_str(),
                                              "account", account.c_str(), nullptr));
}

// Asks the service to unlock a collection or an item; a desktop prompts the user for the
// keyring's password. Answers whether it is unlocked now: a prompt that was dismissed or could
// not be shown leaves it locked.
bool unlock(SecretService* service, gpointer object) {
    GList objects{object, nullptr, nullptr};
    GList* unlocked = nullptr;
    GError* raw = nullptr;
    const gint count = secret_service_unlock_sync(service, &objects, nullptr, &unlocked, &raw);
    ErrorPtr error(raw);
    ObjectList done(unlocked);
    return !error && count > 0;
}

// The collection new items go to, unlocked; null when the service has none yet (storing then
// asks it to make one). Fails when it stays locked.
Owned<SecretCollection> unlocked_default_collection(SecretService* service) {
    GError* raw = nullptr;
    Owned<SecretCollection> collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
    ErrorPtr error(raw);
    if (error) fail(false, error.get(), "the default keyring could not be found");
    if (collection && secret_collection_get_locked(collection.get()) &&
        !unlock(service, collection.get())) {
        fail_locked();
    }
    return collection;
}

ObjectList search(SecretService* service, GHashTable* attributes) {
    GError* raw = nullptr;
    ObjectList items(secret_service_search_sync(service, account_schema(), attributes,
                                                SECRET_SEARCH_ALL, nullptr, &raw));
    ErrorPtr error(raw);
    if (error) fail(false, error.get(), "the keyring could not be searched");
    return items;
}

// Every item of the account, each unlocked. A locked item, or an empty answer while the default
// collection is locked (its items are hidden then), is unlocked first; the call fails when it
// stays locked.
ObjectList unlocked_items(SecretService* service, GHashTable* attributes) {
    ObjectList items = search(service, attributes);
    if (!items) {
        Owned<SecretCollection> collection(secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr));
        if (!collection || !secret_collection_get_locked(collection.get())) return items;
        if (!unlock(service, collection.get())) fail_locked();
        items = search(service, attributes);
    }
    for (GList* link = items.get(); link; link = link->next) {
        auto* item = SECRET_ITEM(link->data);
        if (secret_item_get_locked(item) && !unlock(service, item)) fail_locked();
    }
    return items;
}

}  // namespace

LibsecretStore::LibsecretStore(std::string service) : service_(std::move(service)) {}

std::optional<SecretFailure> LibsecretStore::store(const std::string& account,
                                                   const std::string& label,
                                                   const std::string& secret) {
    try {
        Owned<SecretService> service = open_service();
        unlocked_default_collection(service.get());
        Attributes attributes = attributes_of(service_, account);
        ValuePtr value(
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        GError* raw = nullptr;
        const gboolean stored = secret_service_store_sync(
            service.get(), account_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
            label.c_str(), value.get(), nullptr, &raw);
        ErrorPtr error(raw);
        if (!stored) fail(false, error.get(), "the secret could not be stored");
        return std::nullopt;
    } catch (SecretFailure& failure) {
        return std::move(failure);
    }
}

SecretLookup LibsecretStore::read(const std::string& account) {
    try {
        Owned<SecretService> service = open_service();
        Attributes attributes = attributes_of(service_, account);
        ObjectList items = unlocked_items(service.get(), attributes.get());
        if (!items) return NoSecret{};
        auto* item = SECRET_ITEM(items->data);
        GError* raw = nullptr;
        const gboolean loaded = secret_item_load_secret_sync(item, nullptr, &raw);
        ErrorPtr error(raw);
        if (!loaded) fail(false, error.get(), "the secret could not be read");
        ValuePtr value(secret_item_get_secret(item));
        if (!value) fail(false, nullptr, "the secret could not be read");
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return StoredSecret{std::string(bytes, length)};
    } catch (SecretFailure& failure) {
        return std::move(failure);
    }
}

SecretDeletion LibsecretStore::remove(const std::string& account) {
    try {
        Owned<SecretService> service = open_service();
        Attributes attributes = attributes_of(service_, account);
        ObjectList items = unlocked_items(service.get(), attributes.get());
        if (!items) return NoSecret{};
        for (GList* link = items.get(); link; link = link->next) {
            GError* raw = nullptr;
            const gboolean deleted =
                secret_item_delete_sync(SECRET_ITEM(link->data), nullptr, &raw);
            ErrorPtr error(raw);
            if (!deleted) fail(false, error.get(), "the secret could not be deleted");
        }
        return SecretDeleted{};
    } catch (SecretFailure& failure) {
        return std::move(failure);
    }
}

}  // namespace reelhold
