// Start-up creates the context on a thread of its own with an 8 MiB stack and waits for it.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "context/context.hpp"

namespace gc::context {
namespace {

struct ThreadJob {
  PageAssets assets;
  ContextBuilder build;
  std::optional<AppContext> result;
  std::string failure;
};

void* run_job(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  pthread_setname_np(pthread_self(), "gc-app-context");
  try {
    job->result = job->build(job->assets);
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

}  // namespace

Result<AppContext> create_app_context_on_thread(PageAssets assets, ContextBuilder build) {
  ThreadJob job{assets, std::move(build), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.result) return fail(job.failure.empty() ? std::string("no context was returned") : job.failure);
  return std::move(*job.result);
}

AppContext obtain_app_context(PageAssets assets, ContextBuilder build) {
  auto ctx = create_app_context_on_thread(assets, std::move(build));
  if (!ctx) {
    const auto& m = ctx.error().message;
    if (m.starts_with("unable to create thread with 8MiB stack"))
      std::fprintf(stderr, "%s\n", m.c_str());
    else
      std::fprintf(stderr, "glowcast: creating the application context failed: %s\n", m.c_str());
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(*ctx);
}

}  // namespace gc::context
