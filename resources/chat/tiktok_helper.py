"""glowcast's TikTok LIVE helper.

Run by glowcast as: python tiktok_helper.py <handle> <hub base address>

Reads the LIVE of <handle> with the TikTokLive library and posts what happens to the local hub: chat comments to
<hub>/chat, gifts, follows and subscriptions to <hub>/fire, in the same JSON forms as glowcast's other feeds.
Reports to glowcast on standard output, one line each:
  connected            joined the LIVE
  disconnected         lost the LIVE; the helper exits next
  error: <text>        a failure, retried
  error offline: <text>    the account is not LIVE: glowcast waits for it to go live
  error not_found: <text>  an unknown account or a missing handle: not retried
  status: <text>       progress
"""

import asyncio
import json
import sys
import urllib.request


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def one_line(text):
    return " ".join(str(text).split())


def post(hub, path, body):
    data = json.dumps(body, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    request = urllib.request.Request(hub + path, data=data, headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            answer.read()
    except Exception:
        pass  # a hub that is down loses the message, as with every feed


def chat_payload(user, text, badges, message_id):
    body = {"t": "chat", "platform": "tiktok", "capability": "chat", "user": user, "color": "", "text": text}
    if badges:
        body["badges"] = badges
    if message_id:
        body["messageId"] = message_id
    return body


def alert_payload(event, variables):
    return {"capability": "alert", "event": event, "source": "tiktok", "vars": variables}


def user_name(user):
    for attribute in ("nickname", "unique_id", "uniqueId"):
        value = getattr(user, attribute, None)
        if isinstance(value, str) and value.strip():
            return value.strip()
    return ""


def user_badges(user):
    badges = []
    if getattr(user, "is_moderator", False):
        badges.append("moderator")
    if getattr(user, "is_subscriber", False):
        badges.append("subscriber")
    return badges


def run(handle, hub):
    try:
        from TikTokLive import TikTokLiveClient
        from TikTokLive.events import CommentEvent, ConnectEvent, DisconnectEvent, FollowEvent, GiftEvent
    except Exception as error:  # the runtime is broken: glowcast rebuilds it on the next start
        say("error: TikTokLive could not be loaded (" + one_line(error) + ")")
        return 1
    try:
        from TikTokLive.events import SubscribeEvent
    except Exception:
        SubscribeEvent = None

    client = TikTokLiveClient(unique_id="@" + handle)

    @client.on(ConnectEvent)
    async def on_connect(_event):
        say("connected")

    @client.on(DisconnectEvent)
    async def on_disconnect(_event):
        say("disconnected")

    @client.on(CommentEvent)
    async def on_comment(event):
        name = user_name(event.user)
        text = (getattr(event, "comment", "") or "").strip()
        if name and text:
            message_id = str(getattr(event, "msg_id", "") or "")
            await asyncio.to_thread(post, hub, "/chat", chat_payload(name, text, user_badges(event.user), message_id))

    @client.on(GiftEvent)
    async def on_gift(event):
        gift = getattr(event, "gift", None)
        # A streakable gift is counted once, when its streak ends.
        if gift is not None and getattr(gift, "streakable", False) and getattr(event, "streaking", False):
            return
        count = getattr(event, "repeat_count", 1) or 1
        variables = {"name": user_name(event.user) or "Someone", "amount": int(count),
                     "gift": one_line(getattr(gift, "name", "") if gift is not None else "")}
        await asyncio.to_thread(post, hub, "/fire", alert_payload("tip", variables))

    @client.on(FollowEvent)
    async def on_follow(event):
        await asyncio.to_thread(post, hub, "/fire", alert_payload("follow", {"name": user_name(event.user) or "Someone"}))

    if SubscribeEvent is not None:
        @client.on(SubscribeEvent)
        async def on_subscribe(event):
            variables = {"name": user_name(event.user) or "Someone", "amount": 1}
            await asyncio.to_thread(post, hub, "/fire", alert_payload("subscription", variables))

    say("status: connecting to @" + handle)
    try:
        client.run()
    except KeyboardInterrupt:
        return 0
    except Exception as error:
        kind = type(error).__name__
        if "Offline" in kind:
            say("error offline: @" + handle + " is offline")
        elif "NotFound" in kind:
            say("error not_found: TikTok account not found: @" + handle)
        else:
            say("error: " + one_line(kind + ": " + str(error)))
        return 1
    return 0


def main(argv):
    if len(argv) < 3 or not argv[1].strip().lstrip("@"):
        say("error not_found: no TikTok username given")
        return 2
    handle = argv[1].strip().lstrip("@")
    hub = argv[2].rstrip("/")
    return run(handle, hub)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
