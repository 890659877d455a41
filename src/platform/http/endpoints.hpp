#pragma once
// Where the outside services live, and which certificate authorities the clients trust.
//
// Every remote host the program talks to is a field here: scheme, host and (when not the scheme's default) port,
// with no path and no trailing "/"; callers append the fixed paths themselves ("/oauth2/device"). Production code
// reads `endpoints()`; tests point a field at a loopback peer ("http://127.0.0.1:<port>") with `set_endpoints` or,
// for the duration of one scope, `ScopedEndpoints`. Reading and replacing are safe from any thread; a caller takes
// one copy per operation so a replacement never tears an address in half.

#include <string>
#include <utility>

namespace gc::http {

struct Endpoints {
  // Twitch
  std::string twitch_oauth = "https://id.twitch.tv";               // /oauth2/device, /oauth2/token, /oauth2/validate
  std::string twitch_helix = "https://api.twitch.tv";              // /helix/...
  std::string twitch_eventsub = "wss://eventsub.wss.twitch.tv";    // /ws
  std::string twitch_chat = "wss://irc-ws.chat.twitch.tv:443";     // IRC over WebSocket, no path
  std::string twitch_web = "https://www.twitch.tv";                // channel pages
  std::string twitch_clips = "https://clips.twitch.tv";            // clip pages
  // Kick
  std::string kick_web = "https://kick.com";                       // /api/v2/channels/<slug>
  std::string kick_pusher = "wss://ws-us2.pusher.com";             // /app/<key>?protocol=7...
  std::string kick_pusher_key = "32cbd69e4b950bf97679";            // the Pusher app key Kick's own clients use
  // Google and YouTube
  std::string google_accounts = "https://accounts.google.com";     // authorization page
  std::string google_oauth = "https://oauth2.googleapis.com";      // /token, /revoke
  std::string google_apis = "https://www.googleapis.com";          // /youtube/v3/...
  // Donation sockets (Socket.IO over WebSocket)
  std::string streamlabs_socket = "wss://sockets.streamlabs.com";
  std::string streamelements_socket = "wss://realtime.streamelements.com";
  // Alert import
  std::string streamelements_api = "https://api.streamelements.com";  // /kappa/v2/...
  std::string botrix_api = "https://botrix.live";                     // /api/widget/v2/alerts/styles
  // Spotify
  std::string spotify_accounts = "https://accounts.spotify.com";
  std::string spotify_api = "https://api.spotify.com";
  // Riot's player-data service: one host per shard; "{shard}" stands for na, eu, ap or kr (/mmr/v1/players/<id>).
  // An override without it sends every shard to that one host.
  std::string riot_player_data = "https://pd.{shard}.a.pvp.net";
  // The pixelcatapult minigame's leaderboard service (/top?scope=stream&ch=<channel>).
  std::string minigame_leaderboard = "https://pixelcatapult.glowcast.app";
  // The tournament service the dashboard's tournament cards call from the page (/cutoffs, /myscore, /tournaments,
  // /standings); the program only hands its address to the page.
  std::string tournament_service = "https://tournaments.glowcast.app";
  // Not a service: the one loopback origin (an IP literal, "http://127.0.0.1:4100") that downloads named by outside
  // data, which reach public addresses only (peer_address.hpp), may reach too; a test's stand-in of a media host.
  // Empty (the default): none.
  std::string media_stand_in;
  // Self-update: empty keeps the feed address of the application context; set, it replaces that address's origin
  // (the path "/glowcast/latest.json" stays).
  std::string update_feed;
};

// A copy of the current addresses.
[[nodiscard]] Endpoints endpoints();
void set_endpoints(Endpoints value);

// Certificate authorities: a PEM bundle file, or empty for the system's trust store. Certificates and host names
// are always checked; this only says whom to trust (a test CA in tests).
[[nodiscard]] std::string trusted_ca_file();
void set_trusted_ca_file(std::string path);

// Overrides for a running program, read once at start-up before any client exists (endpoints_file.hpp).
inline constexpr const char* kEndpointsVariable = "GLOWCAST_ENDPOINTS";
inline constexpr const char* kCaFileVariable = "GLOWCAST_CA_FILE";

// Replaces the addresses for the lifetime of the object and puts the previous ones back afterwards.
class ScopedEndpoints {
 public:
  explicit ScopedEndpoints(Endpoints value) : saved_(endpoints()) { set_endpoints(std::move(value)); }
  ~ScopedEndpoints() { set_endpoints(std::move(saved_)); }
  ScopedEndpoints(const ScopedEndpoints&) = delete;
  ScopedEndpoints& operator=(const ScopedEndpoints&) = delete;

 private:
  Endpoints saved_;
};

}  // namespace gc::http
