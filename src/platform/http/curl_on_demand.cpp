// libcurl is opened on the first request instead of at start: with the TLS, LDAP, Kerberos and SSH libraries it
// brings, it was a third of the program's start-up time and of its resident size, and a run that never calls out
// (an idle hub, browser mode) does not need it. These are the functions the client uses, forwarded; without
// libcurl no transfer starts and the error texts say why.
#include <curl/curl.h>

#include <cstdarg>

#include "platform/ondemand/on_demand_library.hpp"

#undef curl_easy_setopt
#undef curl_easy_getinfo

namespace {

constexpr const char* kCurlMissingText = "libcurl (libcurl.so.4) is not installed";

#define GC_CURL_FUNCTIONS(X)                                                                                   \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_perform) X(curl_easy_setopt)         \
  X(curl_easy_getinfo) X(curl_easy_strerror) X(curl_slist_append) X(curl_slist_free_all)

struct Curl {
  GC_CURL_FUNCTIONS(GC_ON_DEMAND_SLOT)
};

const Curl* curl() {
  static const auto loaded = gc::platform::open_on_demand<Curl>("libcurl.so.4", GC_ON_DEMAND_BIND_ALL(Curl, GC_CURL_FUNCTIONS));
  return loaded ? *loaded : nullptr;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const Curl* c = curl();
  return c ? c->curl_global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const Curl* c = curl();
  return c ? c->curl_easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
  if (const Curl* c = curl()) c->curl_easy_cleanup(handle);
}

CURLcode curl_easy_perform(CURL* handle) {
  const Curl* c = curl();
  return c ? c->curl_easy_perform(handle) : CURLE_FAILED_INIT;
}

// Every option takes one value after it, whose kind the option's number range tells.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  const Curl* c = curl();
  if (!c) return CURLE_FAILED_INIT;
  va_list values;
  va_start(values, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    result = c->curl_easy_setopt(handle, option, va_arg(values, long));
  else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
    result = c->curl_easy_setopt(handle, option, va_arg(values, curl_off_t));
  else  // data, function and blob pointers
    result = c->curl_easy_setopt(handle, option, va_arg(values, void*));
  va_end(values);
  return result;
}

// Every query writes through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const Curl* c = curl();
  if (!c) return CURLE_FAILED_INIT;
  va_list values;
  va_start(values, info);
  CURLcode result = c->curl_easy_getinfo(handle, info, va_arg(values, void*));
  va_end(values);
  return result;
}

const char* curl_easy_strerror(CURLcode code) {
  const Curl* c = curl();
  return c ? c->curl_easy_strerror(code) : kCurlMissingText;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const Curl* c = curl();
  return c ? c->curl_slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const Curl* c = curl()) c->curl_slist_free_all(list);
}

}  // extern "C"
