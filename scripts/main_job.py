"""The main job: drives the stand-in Archicad with the real add-on and prints
what happened, step by step."""
import json
import os
import subprocess
import sys
import tempfile

build = sys.argv[1]
standin = os.path.join(build, "bin", "ArchicadStandin.exe")
wine = "wine64" if subprocess.call(["which", "wine64"], stdout=subprocess.DEVNULL) == 0 else "wine"


def winpath(path):
    return subprocess.check_output(["winepath", "-w", path], text=True).strip()


data = tempfile.mkdtemp(prefix="skarvlin-main-")
proc = subprocess.Popen([wine, standin], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                        encoding="utf-8", bufsize=1)


def send(command, show=True):
    proc.stdin.write(json.dumps(command) + "\n")
    proc.stdin.flush()
    line = proc.stdout.readline()
    if not line:
        sys.exit("ArchicadStandin ended early")
    answer = json.loads(line)
    if show:
        shown = {k: v for k, v in answer.items() if k not in ("log", "host")}
        print(f"> {json.dumps(command)}\n< {json.dumps(shown, ensure_ascii=False)}")
    if not answer.get("ok"):
        sys.exit(f"command failed: {answer.get('error')}")
    return answer


send({"cmd": "setenv", "name": "APPDATA", "value": winpath(os.path.join(data, "roaming"))})
send({"cmd": "setenv", "name": "LOCALAPPDATA", "value": winpath(os.path.join(data, "local"))})
os.makedirs(os.path.join(data, "roaming"), exist_ok=True)
os.makedirs(os.path.join(data, "local"), exist_ok=True)
send({"cmd": "load"})
send({"cmd": "menu", "res": 32500, "item": 1})
send({"cmd": "palette_message", "message": 7})
# A project opened in the host: the add-on tells the page through its browser.
send({"cmd": "project_event", "event": 4})
palette = send({"cmd": "palette_state"}, show=False)
for p in palette["palettes"]:
    print(f"palette \"{p['title']}\": visible={p['visible']} at {p['x']},{p['y']}, "
          f"check mark={palette['checkMark']}")

print("\n--- events the page received ---")
scripts = send({"cmd": "browser_scripts"}, show=False)
for script, event in zip(scripts["scripts"], scripts["events"]):
    print(event if event is not None else f"(script) {script}")

print("\n--- plugin log ---")
print(send({"cmd": "log"}, show=False)["log"].replace("\r\n", "\n"), end="")
print("\n--- what the host recorded ---")
host = send({"cmd": "dump"}, show=False)["host"]
print(json.dumps(host, indent=2, ensure_ascii=False))
send({"cmd": "quit"})
proc.stdin.close()
sys.exit(proc.wait())
