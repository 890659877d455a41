/*
 * Moves bytes over one connected descriptor, retrying interrupted calls and partial writes so that
 * callers see one plain result. Reads are bounded by a caller's deadline through poll, writes by a
 * send time-out that is set on the socket only once a write may have to wait. close() leaves fd_
 * at -1 and the other operations test that first, so a call after closing fails or does nothing
 * instead of reaching a reused descriptor number.
 */
#include "server/socket.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace gc::server {

Socket::~Socket() { close(); }

// The descriptor held so far is closed first, or it would leak; the self-check keeps a self-move
// from closing the live one.
Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    guard_ = std::move(other.guard_);
    other.fd_ = -1;
  }
  return *this;
}

void Socket::close() {
  if (fd_ < 0) return;
  if (guard_) {
    // Closing and marking happen under one lock, so shutdown_if_open() runs either before the
    // close or after `closed` is set, never on a number already handed out again.
    std::lock_guard lock(guard_->mu);
    ::close(fd_);
    guard_->closed = true;
  } else {
    ::close(fd_);
  }
  fd_ = -1;
}

void SocketGuard::shutdown_if_open() {
  std::lock_guard lock(mu);
  if (!closed && fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void Socket::apply_send_timeout() {
  if (fd_ < 0 || send_timeout_applied_ || send_timeout_.count() <= 0) return;
  // Set before the system call, so the option is tried once per socket whatever its result.
  send_timeout_applied_ = true;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(send_timeout_.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((send_timeout_.count() % 1000) * 1000);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void Socket::prepare_stream() {
  if (fd_ < 0) return;
  apply_send_timeout();
  // Each batch goes out in one write, so nothing is gained by holding small segments back; with delayed
  // acknowledgements that would stall a stream for tens of milliseconds.
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool Socket::write_all(std::string_view bytes) {
  iovec one{const_cast<char*>(bytes.data()), bytes.size()};
  return write_all(std::span<iovec>(&one, 1));
}

bool Socket::write_all(std::span<iovec> buffers) {
  if (fd_ < 0) return false;
  // A short answer always fits the socket's buffer; a longer one may wait on the peer.
  std::size_t total = 0;
  for (const iovec& b : buffers) total += b.iov_len;
  if (total > 16384) apply_send_timeout();
  std::size_t first = 0;
  while (first < buffers.size()) {
    if (buffers[first].iov_len == 0) {
      ++first;
      continue;
    }
    msghdr msg{};
    msg.msg_iov = buffers.data() + first;
    // Linux takes at most 1024 buffers in one sendmsg and fails the call beyond that; the outer
    // loop sends the rest.
    msg.msg_iovlen = std::min<std::size_t>(buffers.size() - first, 1024);
    const ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    // An expired send time-out also lands here, as EAGAIN, and counts as a failure.
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto left = static_cast<std::size_t>(n);
    // Steps over what the kernel took by editing the caller's buffers, so they can't be reused
    // afterwards. With buffers of 100 and 50 bytes and 120 taken, the first drops to 0 and the
    // second keeps its last 30.
    while (left > 0 && first < buffers.size()) {
      iovec& b = buffers[first];
      if (left >= b.iov_len) {
        left -= b.iov_len;
        b.iov_len = 0;
        ++first;
      } else {
        b.iov_base = static_cast<char*>(b.iov_base) + left;
        b.iov_len -= left;
        left = 0;
      }
    }
  }
  return true;
}

Socket::ReadResult Socket::read_some(char* buf, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0) return {ReadStatus::failed, 0};
  // Most requests are already there when their connection is accepted: try before waiting.
  const ssize_t early = ::recv(fd_, buf, size, MSG_DONTWAIT);
  if (early > 0) return {ReadStatus::data, static_cast<std::size_t>(early)};
  if (early == 0) return {ReadStatus::eof, 0};
  if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return {ReadStatus::failed, 0};
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {ReadStatus::timed_out, 0};
    pollfd p{fd_, POLLIN, 0};
    // The cast to milliseconds rounds down, so one is added: with 4.6 ms left, poll waits 5 and
    // doesn't wake early. The cap keeps the value within an int.
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return {ReadStatus::failed, 0};
    }
    if (r == 0) continue;  // the loop re-checks the deadline
    const ssize_t n = ::recv(fd_, buf, size, 0);
    if (n > 0) return {ReadStatus::data, static_cast<std::size_t>(n)};
    if (n == 0) return {ReadStatus::eof, 0};
    if (errno == EINTR || errno == EAGAIN) continue;
    return {ReadStatus::failed, 0};
  }
}

void Socket::close_after_answer() {
  if (fd_ < 0) return;
  ::shutdown(fd_, SHUT_WR);
  // Bounded: at most 1 MiB and about one second of whatever the peer still sends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  char sink[8192];
  std::size_t drained = 0;
  while (drained < (1u << 20)) {
    const ReadResult r = read_some(sink, sizeof sink, deadline);
    // End of stream, time-out and failure all end the draining; the one deadline covers all the
    // reads together, so a slow sender can't stretch it.
    if (r.status != ReadStatus::data) break;
    drained += r.bytes;
  }
  close();
}

}  // namespace gc::server
