#pragma once
// The application's side of the two hook slots: what POST /action runs and what GET /lists answers. The
// application binds these to its state (data root, rules) and installs them with set_action_handler and
// set_lists_provider once that state exists.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::server {

// Runs one action request (the value's "type" names it) with the data root.
using ActionPerformer = std::function<Result<void>(const std::filesystem::path& data_root, const json::Value& request)>;

// Trims the body, parses it ("bad action JSON: " + the reader's message on failure) and hands it to `perform`.
[[nodiscard]] Result<void> handle_server_action(std::string_view body, const std::filesystem::path& data_root,
                                                const ActionPerformer& perform);

// The lists value as compact JSON text.
[[nodiscard]] std::string provide_lists(const std::function<json::Value()>& build_lists);

}  // namespace gc::server
