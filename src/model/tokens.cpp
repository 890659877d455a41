/*
 * Keeps the YouTube sign-in in one protected file and derives the link status from it. Saving
 * seals the tokens, writes them to a pending file, moves the current file to a backup name and
 * then commits. Loading falls back to that backup, so the two must agree on its name.
 */
#include "model/tokens.hpp"

#include <system_error>

#include "base/files.hpp"
#include "model/settings_file.hpp"

namespace gc::model {

namespace fs = std::filesystem;

namespace {

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  // `+=` appends to the file name itself, so "youtube-oauth.bin" becomes "youtube-oauth.bin.bak";
  // `/` would make a child path instead.
  fs::path out = path;
  out += suffix;
  return out;
}

}  // namespace

fs::path youtube_token_path(const fs::path& data_root) { return imported_dir(data_root) / "youtube-oauth.bin"; }

Result<YoutubeTokens> load_youtube_tokens(const fs::path& path, platform::DataProtection& protection) {
  auto bytes = read_file(path);
  if (!bytes) {
    // A save stopped between moving the old file away and committing the new one leaves only the
    // backup. It is tried only when the read fails, not when unlocking or decoding does, and the
    // error reported is then the backup's.
    bytes = read_file(with_suffix(path, ".bak"));
    if (!bytes) return fail("read YouTube link: " + bytes.error().message);
  }
  auto plain = protection.unprotect(*bytes);
  if (!plain) return fail("The saved YouTube connection could not be unlocked on this Windows account");
  auto tokens = youtube_tokens_from_text(*plain);
  if (!tokens) return fail("read YouTube link data: " + tokens.error().message);
  return tokens;
}

Result<void> save_youtube_tokens(const fs::path& path, const YoutubeTokens& tokens,
                                 platform::DataProtection& protection) {
  if (path.has_parent_path()) {
    if (auto made = create_folders(path.parent_path()); !made) {
      return fail("create YouTube link folder: " + made.error().message);
    }
  }
  auto sealed = protection.protect(youtube_tokens_to_text(tokens));
  if (!sealed) return fail("Windows could not secure the YouTube token (" + sealed.error().message + ")");

  const fs::path backup = with_suffix(path, ".bak");
  FileLock lock(path);
  // Writing the new bytes before touching the old file means a failed write returns with the
  // previous tokens still in place.
  auto pending = write_pending_file(path, *sealed, private_file());
  if (!pending) return fail("write YouTube link: " + pending.error().message);
  (void)remove_file_if_present(backup);
  std::error_code ec;
  if (fs::exists(path, ec)) {
    fs::rename(path, backup, ec);
    if (ec) return fail("back up YouTube link: " + ec.message());
  }
  if (auto finished = pending->commit(); !finished) {
    std::error_code ignored;
    // Tries to put the previous file back after a failed commit; an error from this rename is
    // dropped so that the commit's error is the one returned.
    if (fs::exists(backup, ignored)) fs::rename(backup, path, ignored);
    return fail("finish YouTube link: " + finished.error().message);
  }
  (void)remove_file_if_present(backup);
  return {};
}

YoutubeLinkStatus youtube_link_status(const fs::path& data_root, bool configured,
                                      platform::DataProtection& protection) {
  YoutubeLinkStatus status;
  status.configured = configured;
  // Each load failure reads as not linked, with empty channel fields. `expires_at` is not
  // consulted, so tokens past their expiry still count as linked.
  if (auto tokens = load_youtube_tokens(youtube_token_path(data_root), protection)) {
    status.linked = true;
    status.channel_id = tokens->channel_id;
    status.channel_title = tokens->channel_title;
  }
  return status;
}

}  // namespace gc::model
