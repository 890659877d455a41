#include "platform/protect/secret_library.hpp"

namespace gc::platform {

Result<const SecretApi*> open_secret_api(const char* soname) {
  return open_on_demand<SecretApi>(soname, GC_ON_DEMAND_BIND_ALL(SecretApi, GC_SECRET_FUNCTIONS));
}

const Result<const SecretApi*>& secret_api() {
  static const Result<const SecretApi*> api = open_secret_api(kLibsecretName);
  return api;
}

}  // namespace gc::platform
