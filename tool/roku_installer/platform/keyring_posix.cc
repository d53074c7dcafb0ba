#include <sys/stat.h>

#include <cstdlib>
#include <memory>

// The search for item paths (secret-paths.h) is in the part of the API that
// libsecret marks as open to change: it counts the entries without making
// an item object for each, which the search for items does (and leaks part
// of each, in libsecret 0.20).
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "platform/keyring.h"

namespace platform::keyring {
namespace {

// The entries' kind in the Secret Service; libsecret matches it too (the
// xdg:schema attribute), so that forgetAll touches no one else's entries.
const SecretSchema* schema() {
  static const SecretSchema kSchema = [] {
    SecretSchema made{};
    made.name = "org.velvetcast.RokuInstaller.DeveloperPassword";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {"serial-number", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &kSchema;
}

struct ObjectUnref {
  void operator()(void* o) const { g_object_unref(o); }
};
template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;

// GLib asks for a GError** to fill.
class ErrorSlot {
 public:
  ~ErrorSlot() {
    if (error_) g_error_free(error_);
  }
  GError** operator&() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }

 private:
  GError* error_ = nullptr;
};

// A session bus that is named, not one GDBus would start (its fallback runs
// dbus-launch, which needs an X display and leaves a daemon behind).
bool sessionBusNamed() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  const std::string bus = std::string(runtime) + "/bus";
  return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

bool available() {
  if (internal::switchedOff() || !sessionBusNamed()) return false;
  ErrorSlot error;
  Object<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
  if (error || !service) return false;
  // No service owning the name fails here (the alias is asked of it); no
  // default collection gives none.
  ErrorSlot aliasError;
  Object<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &aliasError));
  if (aliasError || !collection) return false;
  return !secret_collection_get_locked(collection.get());
}

std::optional<Secret> recallNow(const std::string& serialNumber) {
  if (!sessionBusNamed()) return std::nullopt;
  ErrorSlot error;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "serial-number",
                                             serialNumber.c_str(), nullptr);
  if (error || !found) {
    if (found) secret_password_free(found);
    return std::nullopt;
  }
  std::string text(found);
  // secret_password_free wipes the library's copy; Secret takes ours.
  secret_password_free(found);
  if (text.empty()) return std::nullopt;
  return Secret(std::move(text));
}

bool keepNow(const std::string& serialNumber, const std::string& label, std::string_view password) {
  if (!sessionBusNamed()) return false;
  // The library wants a C string.
  std::string copy(password);
  WipeOnExit wipeCopy(copy);
  ErrorSlot error;
  const gboolean stored =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), copy.c_str(),
                                 nullptr, &error, "serial-number", serialNumber.c_str(), nullptr);
  return stored && !error;
}

bool forgetNow(const std::string& serialNumber) {
  if (!sessionBusNamed()) return false;
  ErrorSlot error;
  const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "serial-number",
                                                      serialNumber.c_str(), nullptr);
  return removed && !error;
}

std::size_t forgetAllNow() {
  if (internal::switchedOff() || !sessionBusNamed()) return 0;
  ErrorSlot error;
  Object<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
  if (error || !service) return 0;
  // No attribute but the schema's own: every entry of this program.
  std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> attributes(
      g_hash_table_new(g_str_hash, g_str_equal), &g_hash_table_unref);
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  ErrorSlot searchError;
  const gboolean searched = secret_service_search_for_dbus_paths_sync(
      service.get(), schema(), attributes.get(), nullptr, &unlocked, &locked, &searchError);
  const std::size_t count =
      searched && !searchError ? (unlocked ? g_strv_length(unlocked) : 0) +
                                     (locked ? g_strv_length(locked) : 0)
                               : 0;
  g_strfreev(unlocked);
  g_strfreev(locked);
  if (count == 0) return 0;
  ErrorSlot clearError;
  (void)secret_password_clear_sync(schema(), nullptr, &clearError, nullptr);
  return clearError ? 0 : count;
}

}  // namespace platform::keyring
