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

// Lives on the stack of the caller, which waits for the thread, so the reference given to the
// thread stays valid. Afterwards either `result` is set or the builder failed.
struct ThreadJob {
  PageAssets assets;
  ContextBuilder build;
  std::optional<AppContext> result;
  std::string failure;
};

// Nothing may escape from here: an exception leaving a thread's function would end the process
// through std::terminate. Both handlers turn it into text for the waiting caller.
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

// The thread's own failure: the builder never ran.
Result<void> run_on_context_thread(ThreadJob& job) {
  if (auto ran = process::run_on_thread_with_stack(kContextThreadStack, [&job] { run_job(job); }); !ran)
    return fail("unable to create thread with 8MiB stack: " + ran.error().message);
  return {};
}

// Call only when `result` is empty. An exception whose what() is empty leaves `failure` empty too,
// and the fixed text then stands in for it.
std::string builder_failure(const ThreadJob& job) {
  return job.failure.empty() ? std::string("no context was returned") : job.failure;
}

[[noreturn]] void end_start_up(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::exit(101);
}

}  // namespace

Result<AppContext> create_app_context_on_thread(PageAssets assets, ContextBuilder build) {
  ThreadJob job{assets, std::move(build), std::nullopt, {}};
  GC_TRY_VOID(run_on_context_thread(job));
  if (!job.result) return fail(builder_failure(job));
  return std::move(*job.result);
}

// Runs the job itself instead of calling create_app_context_on_thread, so the two failures stay
// distinct: a thread that could not start is reported as it is, a failed builder gets the
// `glowcast:` prefix.
AppContext obtain_app_context(PageAssets assets, ContextBuilder build) {
  ThreadJob job{assets, std::move(build), std::nullopt, {}};
  if (auto ran = run_on_context_thread(job); !ran) end_start_up(ran.error().message);
  if (!job.result) end_start_up("glowcast: creating the application context failed: " + builder_failure(job));
  return std::move(*job.result);
}

}  // namespace gc::context
