// libcurl is opened on the first request instead of at start: with the TLS, LDAP, Kerberos and SSH libraries it
// brings, it was a third of the program's start-up time and of its resident size, and a run that never calls out
// (an idle hub, browser mode) does not need it. These are the functions the client uses, forwarded; without
// libcurl no transfer starts and the error texts say why.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

#undef curl_easy_setopt
#undef curl_easy_getinfo

namespace {

constexpr const char* kCurlMissingText = "libcurl (libcurl.so.4) is not installed";

struct Curl {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

template <class F>
bool bind(void* library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(::dlsym(library, name));
  return slot != nullptr;
}

const Curl* curl() {
  static const Curl* const loaded = []() -> const Curl* {
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);  // kept for the rest of the run
    if (!library) return nullptr;
    static Curl c{};
    const bool all = bind(library, "curl_global_init", c.global_init) &&
                     bind(library, "curl_easy_init", c.easy_init) &&
                     bind(library, "curl_easy_cleanup", c.easy_cleanup) &&
                     bind(library, "curl_easy_perform", c.easy_perform) &&
                     bind(library, "curl_easy_setopt", c.easy_setopt) &&
                     bind(library, "curl_easy_getinfo", c.easy_getinfo) &&
                     bind(library, "curl_easy_strerror", c.easy_strerror) &&
                     bind(library, "curl_slist_append", c.slist_append) &&
                     bind(library, "curl_slist_free_all", c.slist_free_all);
    return all ? &c : nullptr;
  }();
  return loaded;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const Curl* c = curl();
  return c ? c->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const Curl* c = curl();
  return c ? c->easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
  if (const Curl* c = curl()) c->easy_cleanup(handle);
}

CURLcode curl_easy_perform(CURL* handle) {
  const Curl* c = curl();
  return c ? c->easy_perform(handle) : CURLE_FAILED_INIT;
}

// Every option takes one value after it, whose kind the option's number range tells.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  const Curl* c = curl();
  if (!c) return CURLE_FAILED_INIT;
  va_list values;
  va_start(values, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    result = c->easy_setopt(handle, option, va_arg(values, long));
  else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
    result = c->easy_setopt(handle, option, va_arg(values, curl_off_t));
  else  // data, function and blob pointers
    result = c->easy_setopt(handle, option, va_arg(values, void*));
  va_end(values);
  return result;
}

// Every query writes through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const Curl* c = curl();
  if (!c) return CURLE_FAILED_INIT;
  va_list values;
  va_start(values, info);
  CURLcode result = c->easy_getinfo(handle, info, va_arg(values, void*));
  va_end(values);
  return result;
}

const char* curl_easy_strerror(CURLcode code) {
  const Curl* c = curl();
  return c ? c->easy_strerror(code) : kCurlMissingText;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const Curl* c = curl();
  return c ? c->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const Curl* c = curl()) c->slist_free_all(list);
}

}  // extern "C"
