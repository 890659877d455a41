// Libraries opened on first use: the error a feature reports when one is missing or lacks a function, and every
// table of the program binding against the library that is installed here (a misspelt or vanished name would
// otherwise only show when a streamer first uses the feature).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/desktop/notify_library.hpp"
#include "platform/ondemand/on_demand_library.hpp"
#include "platform/protect/secret_library.hpp"

namespace gc::platform {
namespace {

#define GC_STRING_FUNCTIONS(X) X(strlen) X(strcmp)
struct StringApi {
  GC_STRING_FUNCTIONS(GC_ON_DEMAND_SLOT)
};

Result<const StringApi*> open_string_api(const char* soname) {
  return open_on_demand<StringApi>(soname, GC_ON_DEMAND_BIND_ALL(StringApi, GC_STRING_FUNCTIONS));
}

TEST(OnDemandLibrary, binds_the_functions_of_an_installed_library) {
  auto api = open_string_api("libc.so.6");
  ASSERT_TRUE(api) << api.error().message;
  EXPECT_EQ((*api)->strlen("glowcast"), 8u);
  EXPECT_EQ((*api)->strcmp("a", "a"), 0);
}

TEST(OnDemandLibrary, a_missing_library_is_named_with_the_loaders_reason) {
  auto api = open_string_api("libgc-not-installed.so.0");
  ASSERT_FALSE(api);
  EXPECT_EQ(api.error().message.rfind("could not load libgc-not-installed.so.0: ", 0), 0u) << api.error().message;
  EXPECT_NE(api.error().message.find("cannot open shared object file"), std::string::npos) << api.error().message;
}

TEST(OnDemandLibrary, a_library_without_a_function_says_which) {
  auto library = OnDemandLibrary::open("libc.so.6");
  ASSERT_TRUE(library) << library.error().message;
  int (*slot)() = nullptr;
  auto bound = library->bind("gc_no_such_function", slot);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().message, "could not load libc.so.6: it has no gc_no_such_function");
  EXPECT_EQ(slot, nullptr);
}

// Each table the program opens on first use: the library's name, and an opener for any name.
struct ProgramTable {
  const char* what;
  const char* soname;
  std::function<Result<void>(const char* soname)> open;
};

template <class Api>
std::function<Result<void>(const char*)> opener(Result<const Api*> (*open)(const char*)) {
  return [open](const char* soname) -> Result<void> {
    GC_TRY(open(soname));
    return {};
  };
}

const ProgramTable kProgramTables[] = {
    {"secret storage", kLibsecretName, opener(&open_secret_api)},
    {"desktop notifications", desktop::kLibnotifyName, opener(&desktop::open_notify_api)},
};

TEST(OnDemandLibrary, every_table_of_the_program_binds_against_the_installed_library) {
  for (const auto& table : kProgramTables) {
    auto opened = table.open(table.soname);
    EXPECT_TRUE(opened) << table.what << ": " << opened.error().message;
  }
}

TEST(OnDemandLibrary, every_table_of_the_program_names_a_missing_library) {
  for (const auto& table : kProgramTables) {
    const std::string absent = std::string("libgc-absent-") + table.soname;
    auto opened = table.open(absent.c_str());
    ASSERT_FALSE(opened) << table.what;
    EXPECT_EQ(opened.error().message.rfind("could not load " + absent + ": ", 0), 0u)
        << table.what << ": " << opened.error().message;
  }
}

}  // namespace
}  // namespace gc::platform
