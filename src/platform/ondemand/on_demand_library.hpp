#pragma once
// A shared library opened on first use instead of at start, with its functions bound into a typed table of our
// own. Start-up pays for every library the program links (mapping, relocations, constructors) and for everything
// those bring along; libraries that only some features need are opened by those features instead.
//
//   #define GC_NOTIFY_FUNCTIONS(X) X(notify_init) X(notify_notification_new)
//   struct NotifyApi { GC_NOTIFY_FUNCTIONS(GC_ON_DEMAND_SLOT) };
//   static const Result<const NotifyApi*> api =
//       open_on_demand<NotifyApi>("libnotify.so.4", GC_ON_DEMAND_BIND_ALL(NotifyApi, GC_NOTIFY_FUNCTIONS));
//
// The error a feature reports when the library is missing: "could not load libnotify.so.4: <reason>".

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace gc::platform {

// One slot of a table: a pointer of the function's own type, named like the function.
#define GC_ON_DEMAND_SLOT(name) decltype(&::name) name = nullptr;
// Binds one slot of `table` from `library` (inside a function returning Result).
#define GC_ON_DEMAND_BIND(name) GC_TRY_VOID(library.bind(#name, table.name));
// The `bind_all` of open_on_demand for a table whose functions `LIST(X)` names.
#define GC_ON_DEMAND_BIND_ALL(Table, LIST)                                                       \
  [](const ::gc::platform::OnDemandLibrary& library, Table& table) -> ::gc::Result<void> { \
    LIST(GC_ON_DEMAND_BIND)                                                                      \
    return {};                                                                                   \
  }

class OnDemandLibrary {
 public:
  // dlopen with RTLD_LOCAL; the handle is kept for the rest of the run.
  [[nodiscard]] static Result<OnDemandLibrary> open(std::string_view soname);

  template <class F>
  [[nodiscard]] Result<void> bind(const char* symbol, F& slot) const {
    void* address = find(symbol);
    if (!address) return fail(missing_symbol_text(symbol));
    slot = reinterpret_cast<F>(address);
    return {};
  }

  const std::string& soname() const { return soname_; }

 private:
  OnDemandLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  void* find(const char* symbol) const;
  std::string missing_symbol_text(const char* symbol) const;

  void* handle_;
  std::string soname_;
};

// Opens `soname` and fills a table with `bind_all(library, table)`; the table, like the library, stays for the
// rest of the run. Meant for a function-local static, so the library is opened once, by the first caller, and
// every later caller gets the same table or the same error.
template <class Table, class BindAll>
[[nodiscard]] Result<const Table*> open_on_demand(std::string_view soname, BindAll bind_all) {
  auto library = GC_TRY(OnDemandLibrary::open(soname));
  Table table{};
  GC_TRY_VOID(bind_all(library, table));
  return new Table(table);
}

}  // namespace gc::platform
