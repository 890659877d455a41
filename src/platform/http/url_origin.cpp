#include "platform/http/url_origin.hpp"

namespace gc::http {

std::string url_origin(std::string_view url) {
  std::string_view scheme;
  std::string_view rest = url;
  if (auto sep = url.find("://"); sep != std::string_view::npos) {
    scheme = url.substr(0, sep);
    rest = url.substr(sep + 3);
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // User information ends at the last "@" of the authority (a password may itself hold "@").
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string out;
  if (!scheme.empty()) {
    out.append(scheme);
    out.append("://");
  }
  out.append(authority);
  return out;
}

}  // namespace gc::http
