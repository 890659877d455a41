#pragma once
// The profile list, `Profiles` of `Profile`s, in profiles.json directly in the data root (not in `imported`).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/record.hpp"
#include "base/result.hpp"

namespace gc::model {

struct Profile {
  std::string id;    // required; "p" + Unix nanoseconds at creation, the name of its folder in `profiles`
  std::string name;  // required
  std::string color;
  bool operator==(const Profile&) const = default;
};
GC_RECORD_WITH_DEFAULTS(Profile, "Profile", GC_FIELD(id).required(), GC_FIELD(name).required(), GC_FIELD(color))

struct Profiles {
  std::string active;
  std::vector<Profile> profiles;
  bool operator==(const Profiles&) const = default;
};
GC_RECORD_WITH_DEFAULTS(Profiles, "Profiles", GC_FIELD(active), GC_FIELD(profiles))
GC_RECORD_OPERATIONS(Profiles, profiles)

[[nodiscard]] std::filesystem::path profiles_path(const std::filesystem::path& data_root);

// The list in profiles.json; the empty record when the file is missing, unreadable or does not decode.
[[nodiscard]] Profiles list_profiles(const std::filesystem::path& data_root);

// Replaces profiles.json with the whole record. A file there that does not decode is kept aside first
// (profiles.json.corrupt-<unix ms>), so the stored list is never lost. Error: "write profiles.json: {os}".
[[nodiscard]] Result<void> save_profiles(const std::filesystem::path& data_root, const Profiles& profiles,
                                         const Clock& clock = system_clock());

// The badge colour of a new profile at zero-based position `position` in the list (five gradients in turn).
[[nodiscard]] std::string profile_color_for(std::size_t position);

// A fresh id "p{unix_ns}" ("p0" for a clock before 1970) that no profile of the list uses and that names no
// existing entry in data root / profiles: a taken id is bumped by one nanosecond until it is free, so two profiles
// made in the same instant still get different ids and folders.
[[nodiscard]] std::string new_profile_id(const Profiles& profiles, const std::filesystem::path& data_root,
                                         std::int64_t unix_ns);

}  // namespace gc::model
