// Start-up creates the context on a thread of its own with an 8 MiB stack and waits for it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "base/thread_name.hpp"
#include "context/context.hpp"
#include "platform/process/this_process.hpp"

namespace gc::context {
namespace {

struct ThreadJob {
  PageAssets assets;
  ContextBuilder build;
  std::optional<AppContext> result;
  std::string failure;
};

void run_job(ThreadJob& job) {
  set_current_thread_name("gc-app-context");
  try {
    job.result = job.build(job.assets);
  } catch (const std::exception& e) {
    job.failure = e.what();
  } catch (...) {
    job.failure = "unknown failure";
  }
}

}  // namespace

Result<AppContext> create_app_context_on_thread(PageAssets assets, ContextBuilder build) {
  ThreadJob job{assets, std::move(build), std::nullopt, {}};
  if (auto ran = process::run_on_thread_with_stack(kContextThreadStack, [&job] { run_job(job); }); !ran)
    return fail("unable to create thread with 8MiB stack: " + ran.error().message);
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
