#include "platform/raw_input/raw_input.hpp"

#include <thread>

namespace gc::platform::raw_input {

class FakeRawInput::Capture final : public RawInputCapture {
 public:
  explicit Capture(std::shared_ptr<FakeRawInput> owner) : owner_(std::move(owner)) {}
  ~Capture() override {
    std::lock_guard lock(owner_->mu_);
    ++owner_->closes_;
  }

  Result<std::size_t> drain(std::vector<RawRecord>& out) override {
    std::lock_guard lock(owner_->mu_);
    if (!owner_->drain_error_.empty()) return fail(std::exchange(owner_->drain_error_, {}));
    if (owner_->batches_.empty()) return std::size_t{0};
    auto batch = std::move(owner_->batches_.front());
    owner_->batches_.pop_front();
    out.insert(out.end(), batch.begin(), batch.end());
    return batch.size();
  }

  void wait(std::chrono::milliseconds timeout) override {
    std::function<void(int)> hook;
    int waits = 0;
    {
      std::lock_guard lock(owner_->mu_);
      waits = ++owner_->waits_;
      hook = owner_->on_wait_;
    }
    if (hook) {
      hook(waits);
    } else {
      std::this_thread::sleep_for(timeout);
    }
  }

 private:
  std::shared_ptr<FakeRawInput> owner_;
};

Result<std::unique_ptr<RawInputCapture>> FakeRawInput::open() {
  std::lock_guard lock(mu_);
  ++opens_;
  if (!open_error_.empty()) return fail(std::exchange(open_error_, {}));
  return std::unique_ptr<RawInputCapture>(std::make_unique<Capture>(shared_from_this()));
}

}  // namespace gc::platform::raw_input
