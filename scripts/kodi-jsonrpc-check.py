# Drives Kodi over its JSON-RPC (TCP 9090): enables the HDHomeRun add-on, waits for its
# channels, plays the first and reports whether the clock of the playing item moves.
import json, socket, sys, time


def call(method, params=None, timeout=10):
    with socket.create_connection(("127.0.0.1", 9090), timeout=timeout) as s:
        s.sendall(json.dumps({"jsonrpc": "2.0", "id": 1, "method": method,
                              "params": params or {}}).encode())
        data = b""
        while True:
            data += s.recv(65536)
            try:
                return json.loads(data)
            except ValueError:
                continue


def until(what, seconds):
    end = time.time() + seconds
    while time.time() < end:
        try:
            got = what()
            if got is not None and got != [] and got is not False:
                return got
        except OSError:
            pass
        time.sleep(1)
    return None


if not until(lambda: call("JSONRPC.Version").get("result"), 60):
    print("kodi did not start"); sys.exit(1)
call("Addons.SetAddonEnabled", {"addonid": "pvr.hdhomerun", "enabled": True})
channels = until(lambda: call("PVR.GetChannels", {"channelgroupid": "alltv",
                                                   "properties": ["channelnumber"]})
                 .get("result", {}).get("channels"), 90)
if not channels:
    print("no channels found"); sys.exit(1)
print("channels:", ", ".join(f"{c['channelnumber']} {c['label']}" for c in channels))
first = channels[0]["channelid"]
call("Player.Open", {"item": {"channelid": first}})
def playing():
    players = call("Player.GetActivePlayers").get("result", [])
    if not players:
        return None
    props = call("Player.GetProperties", {"playerid": players[0]["playerid"],
                                          "properties": ["time", "currentvideostream",
                                                         "currentaudiostream"]})["result"]
    t = props["time"]
    return (t["hours"] * 3600 + t["minutes"] * 60 + t["seconds"],
            props.get("currentvideostream", {}).get("codec", ""),
            props.get("currentaudiostream", {}).get("codec", ""))
start = until(playing, 60)
time.sleep(8)
later = until(playing, 5)
# Without a sound card or a GPU here, the player's clock may not run: the streams it opened
# and the relay's log (the channel read for as long as it plays) say the rest.
print("player:", "open" if start else "none", "video", start[1] if start else "-",
      "audio", start[2] if start else "-",
      "clock", start[0] if start else "-", "->", later[0] if later else "-")
