#pragma once
// Public entry points of the local overlay server and event hub.
//
//   FrameSink, process_frame_sink()  how this process's producers publish frames, alerts and chat (frame_sink.hpp)
//   publish_hub_frame(text)          send one frame to every overlay on GET /events (any thread, never fails)
//   last_fired_alert(), replay_last_fired_alert()
//   set_action_handler, set_lists_provider   fill the POST /action and GET /lists hooks
//   spawn_hub_supervisor(options)    the hub thread: serves 127.0.0.1 on kHubPort (hub_port.hpp) and keeps it up
//   handle_server_action, provide_lists      the application's side of the hooks

#include "server/app_hooks.hpp"
#include "server/hub.hpp"
#include "server/hub_supervisor.hpp"
#include "server/overlay_server.hpp"
