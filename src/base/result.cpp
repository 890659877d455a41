/*
 * Maps each error kind to a fixed word spelled exactly like its enumerator, through a switch with
 * no default case.
 */
#include "base/result.hpp"

namespace gc {

std::string_view error_kind_word(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::other: return "other";
    case ErrorKind::not_found: return "not_found";
    case ErrorKind::too_large: return "too_large";
    case ErrorKind::offline: return "offline";
    case ErrorKind::sign_in_refused: return "sign_in_refused";
    case ErrorKind::already_running: return "already_running";
    case ErrorKind::address_in_use: return "address_in_use";
    case ErrorKind::unreachable: return "unreachable";
    case ErrorKind::timed_out: return "timed_out";
    case ErrorKind::connection_lost: return "connection_lost";
    case ErrorKind::unsupported: return "unsupported";
    case ErrorKind::cancelled: return "cancelled";
    case ErrorKind::quota_used_up: return "quota_used_up";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer; it reads as
  // `other`.
  return "other";
}

}  // namespace gc
