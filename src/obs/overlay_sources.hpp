#pragma once
// Overlay pages of the local hub shown in OBS as browser sources, each under a host name of its own
// ("gc-<fnv1a64 of the source name>.localhost"), so that every source keeps its own browser storage in OBS.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "obs/obs_client.hpp"

namespace gc::obs {

// 64-bit FNV-1a over the bytes of `text`.
[[nodiscard]] std::uint64_t fnv1a64(std::string_view text);

// "http://127.0.0.1:<hub port>..." or "http://localhost:<hub port>..." becomes
// "http://gc-{hash:016x}.localhost:<hub port>..." with the rest unchanged; an empty address gives ""; any other
// address is returned as it is.
[[nodiscard]] std::string rewrite_overlay_url(std::string_view source_name, std::string_view address);

// What a source cannot be added without: OBS's browser-source plug-in, which not every OBS package ships.
inline constexpr std::string_view kNoBrowserSourceText =
    "this OBS has no browser source; OBS from Flatpak or the OBS project's own packages has it";

// Asks OBS for the input kinds it can create (GetInputKindList); kNoBrowserSourceText when "browser_source" is
// not among them.
[[nodiscard]] Result<void> require_browser_source(ObsClient& client);

// Creates the browser source in `scene` (or updates the existing input, adding it to the scene when it is not
// there, showing it when it is) and raises it to the top. True when a scene item was created.
[[nodiscard]] Result<bool> ensure_overlay_source(ObsClient& client, std::string_view scene, std::string_view name,
                                                 std::string_view address, std::uint32_t width,
                                                 std::uint32_t height);

// Moves every browser source still on a plain hub address to its own host and reloads it; the count of moved
// sources. A second run finds nothing to move.
[[nodiscard]] Result<std::uint64_t> refresh_overlay_sources(ObsClient& client);

// {"scene", "sources": [{name, enabled, inputKind, url, error?}...]} for the browser sources of `scene`.
[[nodiscard]] Result<json::Value> inspect_browser_sources(ObsClient& client, std::string_view scene);

}  // namespace gc::obs
