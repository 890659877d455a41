#pragma once
// The browser backend reads requests with the local servers' strict reader.

#include "platform/local_http/loopback.hpp"
#include "platform/local_http/request.hpp"

namespace gc::platform::shell {

using local_http::HttpLimits;
using local_http::HttpRequest;
using local_http::HttpRequestParser;
// S1: the one loopback-Host rule of every local server.
using local_http::is_loopback_host;

}  // namespace gc::platform::shell
