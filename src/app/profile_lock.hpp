#pragma once
// The lock of the live profile. Every writer of the live setup (imported/, gc-auth.json, voices/) holds it shared
// while it reads, changes and writes; a profile switch holds it exclusively while it moves the folders. A switch
// that waits keeps new writers waiting until it is done (it is not starved by a stream of writers), and the
// switch's own thread passes through shared guards it takes itself. A thread that already holds it shared may take
// it shared again. `epoch` counts the switches that changed the live profile: work that began before a wait it
// could not hold the lock through (a file dialog) checks that no switch ran in between.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

namespace gc::app {

// What a picker answers when the profile was switched while its dialog was open.
inline constexpr std::string_view kProfileSwitchedText =
    "the profile was switched while the file dialog was open, so nothing was done — try again";

class ProfileLock {
 public:
  // A guard stays on the thread that took it.
  class Shared {
   public:
    Shared(Shared&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Shared& operator=(Shared&&) = delete;
    ~Shared();

   private:
    friend class ProfileLock;
    explicit Shared(ProfileLock* lock) : lock_(lock) {}
    ProfileLock* lock_;
  };

  class Exclusive {
   public:
    Exclusive(Exclusive&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Exclusive& operator=(Exclusive&&) = delete;
    ~Exclusive();
    // The live profile was (or may have been) replaced: work that began before now must not write.
    void mark_switched();

   private:
    friend class ProfileLock;
    explicit Exclusive(ProfileLock* lock) : lock_(lock) {}
    ProfileLock* lock_;
  };

  ProfileLock() = default;
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;

  // Waits while a switch runs or waits to run.
  [[nodiscard]] Shared shared();
  // As shared(), but nothing when a switch changed the profile after `epoch` was read.
  [[nodiscard]] std::optional<Shared> shared_if_unchanged(std::uint64_t epoch);
  // Waits until the writers in flight are done, at most `limit`; nothing when they were not (or when this thread
  // holds the lock shared, which could never end).
  [[nodiscard]] std::optional<Exclusive> exclusive_for(std::chrono::milliseconds limit);
  [[nodiscard]] std::uint64_t epoch() const;

  // Tests: how many writers hold it now; whether a switch waits for it.
  [[nodiscard]] int holders() const;
  [[nodiscard]] bool switch_waiting() const;

 private:
  void release_shared();
  void release_exclusive();
  int& depth_here();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int readers_ = 0;
  int writers_waiting_ = 0;
  bool writer_ = false;
  std::thread::id writer_thread_;
  std::uint64_t epoch_ = 0;
};

// The process's lock of the live profile.
[[nodiscard]] ProfileLock& profile_lock();

}  // namespace gc::app
