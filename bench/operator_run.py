#!/usr/bin/env python3
"""Runs the real program as an operator would and counts the spots it publishes.

On a private X server (Xvfb and openbox), a private PulseAudio daemon with one null sink and a
Hamlib dummy rig behind rigctld, all on loopback, it writes a settings file (3 kHz radio, desktop
playback of the null sink, rigctld, an operator call, the telnet server, validation Normal),
starts the program, presses F2, plays a band recording in a loop into the sink in real time and
logs in to the telnet server to record every "DX de" line. It can mute the band every few
seconds as a radio does while its operator transmits: digital silence on the sink's monitor
(--mute silence) or a quiet noise played in its place (--mute noise). At the end it photographs
the screen and counts the spots, the false ones (calls not sent by any station) and the highest
SNR spotted.

Usage:
  # first run: build the band generator, then start the program with the checkout's scripts/run
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
  cmake --build build-bench --target kestrune-band-recording keyloom-decode
  bench/operator_run.py --checkout /path/to/clone --out runs/plain --minutes 5
  # later runs: the program that scripts/run built, or any other build of it
  bench/operator_run.py --program /path/to/clone/build-release/bin/kestrune \\
      --out runs/silence --mute silence
  bench/operator_run.py --program ... --out runs/noise --mute noise --noise-dbfs -80 --load 2

  # the band with full break-in's runs of 40 ms digital silence baked in, which pactl is too
  # slow to make: write it with the generator, then play it
  build-bench/bench/kestrune-band-recording runs.wav --run-every 10 --run-seconds 2 \\
      --run-mute 0.04 --run-open 0.04 --run-shift 3 > runs.txt
  bench/operator_run.py --program ... --out runs/runs --band runs.wav --calls runs.txt

  # the operator's own overs in full break-in, the first from half a second into the band: press
  # F2 a tenth of a second into it, so that the over begins within the receiver's first second
  # (--start-at 1: during that over, as an operator who presses Start mid-QSO); open
  # View > Settings... two minutes in and leave it open for 30 s
  build-bench/bench/kestrune-band-recording break-in.wav --break-in-every 10 \\
      --break-in-wpm 30 > break-in.txt
  bench/operator_run.py --program ... --out runs/break-in --band break-in.wav \\
      --calls break-in.txt --start-at 0.1 --settings-at 120

Options: --mute-every SECONDS (10) and --mute-seconds SECONDS (1.5) set the mute; --band WAV
with --calls FILE plays another recording: the generator's listing (calls, each station's
transmissions and the band's own mutes), or any list with a call first on each line (# starts a
comment); --generator BIN names the band generator and --decoder BIN keyloom-decode (default
build-bench/bench/ beside this script); --load N runs N busy processes (yes) beside the program;
--language zh_CN shows the interface in Simplified Chinese; --start-at SECONDS presses F2 when
the band has played that long from its start, or with 0 starts the band as the receiver's capture
opens (by default F2 comes once the players run, wherever the loop then stands); --settings-at
SECONDS opens View > Settings... from the keyboard that long after the receiver started and
closes it with Escape --settings-seconds (30) later, the receiver running on behind it.
Results in --out: summary.txt, spots.log (every line the telnet server sent, with the second it
arrived), program.log (the program's terminal output), monitor.raw (what the program heard: 48 kHz
16-bit mono), screen.png, window.png and settings.png (the screen with the settings box open).
Besides the spots, the false ones and the highest SNR, the summary gives from what the program
heard (heard_band.py): where the band stood when the capture opened; the mutes; the holes of
digital silence, those that the band's own or this run's mutes explain apart from those of a
player that ran dry on a busy machine; the median time from a station's first sound to its first
spot (with the generator's listing); and the channel count every 75 ms away from, during and after
the mutes, decoded offline through keyloom-decode --trace; and the spots while the settings box
was open and after.
"""

import argparse
import json
import os
import random
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import wave
from array import array
from pathlib import Path

import heard_band

REPO = Path(__file__).resolve().parent.parent
SINK = "radio"
SAMPLE_RATE = 48000
DIAL_HZ = 7025000
STATION_CALL = "DL0KST"
CLIENT_CALL = "DL1LOG"
SCREEN = "1920x1080x24"
WINDOW_SIZE = ["1600", "1000"]  # as an operator would enlarge it, for readable screenshots
START_LIMIT = 30.0  # seconds for a helper (X, sound server, rigctld) to come up
BUILD_LIMIT = 3600.0  # seconds for scripts/run to build and open the window
RECEIVER_LIMIT = 20.0  # seconds for F2 to open the capture stream
STEP = 0.05
# Seconds for the window's first paint, and for the spots of the last words at the end.
SETTLE_SECONDS = 2.0
# Lines such as "DX de DL0KST-#:   7025.3  S56PW        9 dB  28 WPM  CQ  1200Z"
SPOT = re.compile(r"^DX de \S+:\s+(\d+\.\d)\s+(\S+)\s+(-?\d+) dB\s+(\d+) WPM")
HIGH_SNR_DB = 20
# How far a player writes ahead: it rides out a stall of that length on a busy machine, where a
# player that runs dry leaves a hole of silence in the band. A mute still acts at once.
PLAYER_LATENCY_MS = 2000
LOAD_EVERY_SECONDS = 10.0


def wait_until(predicate, limit, what, alive=None):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if predicate():
            return
        if alive is not None and not alive():
            raise RuntimeError(what + ": the process ended")
        time.sleep(STEP)
    raise RuntimeError(what + ": not within %.0f s" % limit)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_x_server(processes, log, env):
    """Starts Xvfb on a display it picks itself, so that runs side by side never race for one."""
    read_end, write_end = os.pipe()
    x = processes.start(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp"],
        log, env, pass_fds=(write_end,),
    )
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError("Xvfb: no display (see helpers.log)")
    return x, int(number)


class Processes:
    """What this run started, ended in reverse order by process id."""

    def __init__(self):
        self.started = []

    def start(self, arguments, log, env, output=None, **extra):
        process = subprocess.Popen(
            arguments,
            stdout=log if output is None else output,
            stderr=subprocess.STDOUT if output is None else log,
            env=env,
            start_new_session=True,
            **extra,
        )
        self.started.append(process)
        return process

    def end_all(self):
        for process in reversed(self.started):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        for process in reversed(self.started):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait(timeout=10)


def run(command, env, check=True):
    return subprocess.run(
        command, env=env, check=check, capture_output=True, text=True, timeout=30
    ).stdout


def pcm_of(path):
    with wave.open(str(path)) as w:
        if w.getframerate() != SAMPLE_RATE or w.getsampwidth() != 2 or w.getnchannels() != 1:
            raise RuntimeError("%s is not 48 kHz 16-bit mono" % path)
        return w.readframes(w.getnframes())


def noise_pcm(dbfs, seconds):
    source = random.Random(8025)
    sigma = 32768.0 * 10.0 ** (dbfs / 20.0)
    values = (
        max(-32768, min(32767, round(source.gauss(0.0, sigma))))
        for _ in range(int(seconds * SAMPLE_RATE))
    )
    return b"".join(v.to_bytes(2, "little", signed=True) for v in values)


def write_settings(data_home, rig_port, telnet_port, language):
    folder = data_home / "Kestrune"
    folder.mkdir(parents=True, mode=0o700)
    (folder / "settings.ini").write_text(
        "[Receiver]\nMode=0\nAudioSource=1\nDesktopAudio=1\nPlaybackId=%s\nSampleRate=%d\n"
        "[Radio]\nBackend=1\nHost=127.0.0.1\nPort=%d\n"
        "[Operator]\nCallsign=%s\n"
        "[Network]\nTelnet=1\nBindAddress=127.0.0.1\nPort=%d\n"
        "[Calls]\nValidation=1\n"
        "[Misc]\nLanguage=%s\n" % (SINK, SAMPLE_RATE, rig_port, STATION_CALL, telnet_port, language)
    )


def start_pulse(root, processes, env):
    runtime = root / "runtime"
    runtime.mkdir(mode=0o700)
    config = root / "pulse.pa"
    socket_path = runtime / "native"
    config.write_text(
        "load-module module-null-sink sink_name=%s rate=%d channels=2 "
        "sink_properties=device.description=Radio\n"
        "load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n"
        "set-default-sink %s\n" % (SINK, SAMPLE_RATE, socket_path, SINK)
    )
    client = root / "client.conf"
    client.write_text("autospawn = no\nenable-shm = no\n")
    env.update(
        XDG_RUNTIME_DIR=str(runtime),
        PULSE_RUNTIME_PATH=str(runtime),
        PULSE_CLIENTCONFIG=str(client),
        PULSE_SERVER="unix:%s" % socket_path,
    )
    log = open(root / "pulseaudio.log", "w")
    daemon = processes.start(
        ["pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
         "--disallow-exit", "--use-pid-file=no", "--disable-shm=yes", "--realtime=yes",
         "--high-priority=yes", "--log-target=stderr", "--log-level=error", "-F", str(config)],
        log, env,
    )
    wait_until(
        lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0,
        START_LIMIT, "pulseaudio", lambda: daemon.poll() is None,
    )


def start_rig(port, processes, env, log):
    rig = processes.start(["rigctld", "-m", "1", "-T", "127.0.0.1", "-t", str(port)], log, env)

    def answer(connection, request):
        connection.sendall(request)
        reply = b""
        while not reply.endswith(b"\n"):
            data = connection.recv(256)
            if not data:
                break
            reply += data
        return reply

    def tuned():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as connection:
                answer(connection, b"F %d\n" % DIAL_HZ)
                return answer(connection, b"f\n").strip() == str(DIAL_HZ).encode()
        except OSError:
            return False

    wait_until(tuned, START_LIMIT, "rigctld", lambda: rig.poll() is None)


def sink_inputs(env):
    listed = json.loads(run(["pactl", "-f", "json", "list", "sink-inputs"], env))
    return {s["properties"].get("application.name"): s["index"] for s in listed}


def set_mute(env, index, muted):
    run(["pactl", "set-sink-input-mute", str(index), "1" if muted else "0"], env)


class LoopPlayer:
    """Plays PCM in a loop into the sink through one pacat stream, which paces it to real time."""

    def __init__(self, name, pcm, processes, env, log):
        self.pcm = pcm
        self.stop = threading.Event()
        self.process = processes.start(
            ["pacat", "--playback", "--device=" + SINK, "--rate=%d" % SAMPLE_RATE,
             "--channels=1", "--format=s16le", "--latency-msec=%d" % PLAYER_LATENCY_MS,
             "--client-name=" + name, "--stream-name=" + name],
            log, env, stdin=subprocess.PIPE,
        )
        self.thread = threading.Thread(target=self.feed, daemon=True)
        self.thread.start()

    def feed(self):
        chunk = SAMPLE_RATE // 10 * 2
        try:
            while not self.stop.is_set():
                for at in range(0, len(self.pcm), chunk):
                    if self.stop.is_set():
                        return
                    self.process.stdin.write(self.pcm[at : at + chunk])
        except (BrokenPipeError, ValueError):
            pass


class BandOnset:
    """When the band's first sound reached the sink's monitor, read there in blocks of 10 ms.

    Listening in short blocks from before the band plays also keeps the sink rendering in short
    blocks, which it otherwise does in blocks as long as the players' latency: F2 pressed a set
    time after that first sound then comes where the band stands, to some hundredths of a second.
    """

    BLOCK_MS = 10

    def __init__(self, processes, env):
        self.process = processes.start(
            ["parec", "--device=%s.monitor" % SINK, "--rate=%d" % SAMPLE_RATE, "--channels=1",
             "--format=s16le", "--latency-msec=%d" % self.BLOCK_MS],
            subprocess.DEVNULL, env, output=subprocess.PIPE,
        )

    def first_sound(self):
        deadline = time.monotonic() + START_LIMIT
        while time.monotonic() < deadline:
            if not select.select([self.process.stdout], [], [], STEP)[0]:
                continue
            data = os.read(self.process.stdout.fileno(), SAMPLE_RATE // 10 * 2)
            if not data:
                break
            arrived = time.monotonic()
            samples = array("h")
            samples.frombytes(data[: len(data) // 2 * 2])
            heard = next((i for i, v in enumerate(samples) if v), None)
            if heard is not None:
                return arrived - (len(samples) - heard) / SAMPLE_RATE
        raise RuntimeError("the band: no sound on the sink's monitor")

    def close(self):
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait(timeout=10)


class MonitorRecorder:
    """Records the sink's monitor, what the program hears, and when its first sample was heard.

    The recorder takes a while to start; each sample is delivered after it was heard, never
    before, so the earliest arrival less the length received so far dates the first sample.
    """

    CHUNK_BYTES = SAMPLE_RATE // 10 * 2

    def __init__(self, path, processes, env, started):
        self.recording = open(path, "wb")
        self.started = started
        self.start = float("inf")  # s after `started`
        self.process = processes.start(
            ["parec", "--device=%s.monitor" % SINK, "--rate=%d" % SAMPLE_RATE, "--channels=1",
             "--format=s16le", "--latency-msec=%d" % PLAYER_LATENCY_MS],
            subprocess.DEVNULL, env, output=subprocess.PIPE,
        )
        self.thread = threading.Thread(target=self.receive, daemon=True)
        self.thread.start()

    def receive(self):
        received = 0
        while True:
            data = os.read(self.process.stdout.fileno(), self.CHUNK_BYTES)
            if not data:
                break
            received += len(data)
            heard = time.monotonic() - self.started - received / 2 / SAMPLE_RATE
            self.start = min(self.start, heard)
            self.recording.write(data)

    def close(self):
        self.thread.join(timeout=10)
        self.recording.close()


class SpotClient:
    """A telnet client that logs in and keeps every line the server sends, with its time."""

    def __init__(self, port, log_path, started):
        self.lines = []
        self.started = started
        self.log = open(log_path, "w")
        self.stop = threading.Event()
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=1)
        self.thread = threading.Thread(target=self.receive, daemon=True)
        self.thread.start()

    def receive(self):
        pending = b""
        logged_in = False
        while not self.stop.is_set():
            try:
                data = self.socket.recv(4096)
            except socket.timeout:
                continue
            except OSError:
                return
            if not data:
                return
            pending += re.sub(rb"\xff[\xfb-\xfe].|\xff[\xf0-\xfa]", b"", data)
            if not logged_in and b"callsign" in pending:
                self.socket.sendall(CLIENT_CALL.encode() + b"\r\n")
                logged_in = True
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                text = line.decode("utf-8", "replace").rstrip("\r")
                at = time.monotonic() - self.started
                self.lines.append((at, text))
                self.log.write("%8.1f %s\n" % (at, text))
                self.log.flush()

    def close(self):
        self.stop.set()
        self.thread.join(timeout=5)
        self.socket.close()
        self.log.close()


def find_window(env, alive):
    found = []

    def visible():
        result = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Kestrune"],
            env=env, capture_output=True, text=True,
        )
        found[:] = result.stdout.split()
        return bool(found)

    wait_until(visible, BUILD_LIMIT, "the program's window", alive)
    return found[0]


def capture_streams(env):
    return json.loads(run(["pactl", "-f", "json", "list", "source-outputs"], env))


def load_average():
    return float(Path("/proc/loadavg").read_text().split()[0])


class SettingsBox:
    """View > Settings... opened from the keyboard as an operator would, left open for a while and
    closed with Escape: a modal box must not stop the receiver, the spots or the telnet server."""

    def __init__(self, env, window, pid, out, at, seconds):
        self.env = env
        self.window = window
        self.pid = pid
        self.out = out
        self.at = at
        self.seconds = seconds
        self.dialog = None
        self.opened = None  # s after the receiver started
        self.closed = None

    def other_windows(self):
        listed = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
            env=self.env, capture_output=True, text=True,
        ).stdout.split()
        return [w for w in listed if w != self.window]

    def step(self, now):
        if self.opened is None and now >= self.at:
            run(["xdotool", "windowfocus", "--sync", self.window], self.env)
            run(["xdotool", "key", "alt+v"], self.env)
            # The menu opens asynchronously; its mnemonic must not reach the window instead.
            time.sleep(0.5)
            run(["xdotool", "key", "s"], self.env)
            wait_until(lambda: self.other_windows(), START_LIMIT, "the settings box")
            self.dialog = self.other_windows()[0]
            self.opened = now
        elif self.closed is None and self.opened is not None and now >= self.opened + self.seconds:
            run(["import", "-window", "root", str(self.out / "settings.png")], self.env)
            run(["xdotool", "windowfocus", "--sync", self.dialog], self.env)
            run(["xdotool", "key", "Escape"], self.env)
            wait_until(
                lambda: self.dialog not in self.other_windows(), START_LIMIT, "Escape on the box"
            )
            # The pointer rests where the box was, over the waterfall, whose tooltip would then
            # stand in the photographs.
            run(["xdotool", "mousemove", "0", "0"], self.env)
            self.closed = now

    def lines(self, spots):
        if self.opened is None:
            return []
        during = [s for s in spots if self.opened <= s[0] < (self.closed or float("inf"))]
        after = [s for s in spots if self.closed is not None and s[0] >= self.closed]
        return [
            "settings box open from %.1f s to %s: %d spots while open, %d after it closed"
            % (self.opened, "%.1f s" % self.closed if self.closed else "the end", len(during),
               len(after))
        ]


def spot_records(spots_lines):
    spots = []
    for at, text in spots_lines:
        match = SPOT.match(text)
        if match:
            spots.append((at, match.group(2), int(match.group(3)), int(match.group(4)), text))
    return spots


def summarise(spots, calls, program_log, minutes, mode, band, loads, heard, box):
    false = [s for s in spots if s[1] not in calls]
    highest = max(spots, key=lambda s: s[2]) if spots else None
    high = [s for s in spots if s[2] > HIGH_SNR_DB]
    out = [
        "mode: %s, band %s, %.1f minutes" % (mode, band, minutes),
        "machine load (1-minute load average): %.1f to %.1f, %.1f on average"
        % (min(loads), max(loads), sum(loads) / len(loads)),
        "spots: %d (%d calls)" % (len(spots), len({s[1] for s in spots})),
        "false spots: %d" % len(false),
    ]
    out += ["  %7.1f s  %s" % (s[0], s[4]) for s in false]
    out.append(
        "highest SNR: %s" % ("%d dB (%s)" % (highest[2], highest[1]) if highest else "none")
    )
    out.append("spots above %d dB: %d" % (HIGH_SNR_DB, len(high)))
    out += ["  %7.1f s  %s" % (s[0], s[4]) for s in high]
    out += heard
    out += box
    out.append("calls spotted: " + " ".join(sorted({s[1] for s in spots})))
    missed = sorted(set(calls) - {s[1] for s in spots})
    out.append("calls never spotted: " + " ".join(missed))
    terminal = Path(program_log).read_text(errors="replace").splitlines()
    out.append("program output (last %d of %d lines):" % (min(20, len(terminal)), len(terminal)))
    out += ["  " + line for line in terminal[-20:]]
    return "\n".join(out) + "\n"


def band_and_calls(args, out):
    if args.band:
        if not args.calls:
            raise RuntimeError("--band needs --calls")
        listing = Path(args.calls).read_text()
        band = Path(args.band)
    else:
        band = out / "band.wav"
        listing = subprocess.run(
            [args.generator, str(band)], check=True, capture_output=True, text=True, timeout=600
        ).stdout
    (out / "calls.txt").write_text(listing)
    return band, heard_band.Listing(listing)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    which = parser.add_mutually_exclusive_group(required=True)
    which.add_argument("--checkout", help="a clone of the program: started with its scripts/run")
    which.add_argument("--program", help="the program's executable, started as it is")
    parser.add_argument("--out", required=True, help="results folder (made anew)")
    parser.add_argument("--minutes", type=float, default=5.0)
    parser.add_argument("--mute", choices=["none", "silence", "noise"], default="none")
    parser.add_argument("--mute-every", type=float, default=10.0)
    parser.add_argument("--mute-seconds", type=float, default=1.5)
    parser.add_argument("--noise-dbfs", type=float, default=-80.0)
    parser.add_argument("--load", type=int, default=0, help="busy processes beside the program")
    parser.add_argument("--language", choices=["en", "zh_CN"], default="en")
    parser.add_argument("--start-at", type=float, help="press F2 when the band played this long")
    parser.add_argument("--settings-at", type=float, help="open View > Settings... then (s)")
    parser.add_argument("--settings-seconds", type=float, default=30.0)
    parser.add_argument("--band")
    parser.add_argument("--calls")
    parser.add_argument(
        "--generator", default=str(REPO / "build-bench/bench/kestrune-band-recording")
    )
    parser.add_argument("--decoder", default=str(REPO / "build-bench/bench/keyloom-decode"))
    args = parser.parse_args()
    if not 0 < args.mute_seconds < args.mute_every:
        parser.error("--mute-seconds must be shorter than --mute-every")

    out = Path(args.out).resolve()
    if out.exists():
        if any(out.iterdir()) and not (out / "private").is_dir():
            parser.error("--out %s holds something other than an earlier run" % out)
        shutil.rmtree(out)
    out.mkdir(parents=True)
    root = out / "private"
    for folder in ("home", "data", "config"):
        (root / folder).mkdir(parents=True, mode=0o700)
    band, listing = band_and_calls(args, out)

    env = dict(os.environ)
    env.update(
        HOME=str(root / "home"),
        XDG_DATA_HOME=str(root / "data"),
        XDG_CONFIG_HOME=str(root / "config"),
        CMAKE_BUILD_PARALLEL_LEVEL="4",
        NO_AT_BRIDGE="1",
    )
    env.pop("WAYLAND_DISPLAY", None)
    processes = Processes()
    helpers_log = open(out / "helpers.log", "w")
    client = None
    monitor = None
    players = []
    box = None
    try:
        _, display = start_x_server(processes, helpers_log, env)
        env["DISPLAY"] = ":%d" % display
        processes.start(["openbox"], helpers_log, env)
        start_pulse(root, processes, env)
        rig_port, telnet_port = free_port(), free_port()
        start_rig(rig_port, processes, env, helpers_log)
        write_settings(root / "data", rig_port, telnet_port, args.language)

        program_log = open(out / "program.log", "w")
        if args.checkout:
            command = [str(Path(args.checkout).resolve() / "scripts/run")]
        else:
            command = [str(Path(args.program).resolve())]
        program = processes.start(command, program_log, env)

        def alive():
            return program.poll() is None

        window = find_window(env, alive)
        time.sleep(SETTLE_SECONDS)
        run(["xdotool", "windowsize", "--sync", window] + WINDOW_SIZE, env, check=False)
        run(["xdotool", "windowactivate", "--sync", window], env, check=False)

        def play():
            players.append(LoopPlayer("band", pcm_of(band), processes, env, helpers_log))
            if args.mute == "noise":
                players.append(
                    LoopPlayer("quiet", noise_pcm(args.noise_dbfs, args.mute_every), processes,
                               env, helpers_log)
                )
            wait_until(
                lambda: len(sink_inputs(env)) == len(players), START_LIMIT, "the players"
            )
            streams = sink_inputs(env)
            if args.mute == "noise":
                set_mute(env, streams["quiet"], True)
            return streams

        def start_receiver():
            run(["xdotool", "windowfocus", "--sync", window], env)
            run(["xdotool", "key", "F2"], env)
            wait_until(
                lambda: capture_streams(env), RECEIVER_LIMIT, "the receiver's capture", alive
            )
            opened = time.monotonic()
            return opened, MonitorRecorder(out / "monitor.raw", processes, env, opened)

        # The band plays before the receiver starts, as on a radio that is already on; with
        # --start-at 0 it begins as the receiver's capture opens, the input starting with it.
        if args.start_at == 0:
            started, monitor = start_receiver()
            streams = play()
        else:
            onset = BandOnset(processes, env)
            streams = play()
            sounded = onset.first_sound()
            if args.start_at is not None:
                time.sleep(max(0.0, sounded + args.start_at - time.monotonic()))
            started, monitor = start_receiver()
            onset.close()
        client = SpotClient(telnet_port, out / "spots.log", started)
        mutes = []  # this run's own, from its start, s
        if args.settings_at is not None:
            box = SettingsBox(env, window, program.pid, out, args.settings_at,
                              args.settings_seconds)

        load = [
            processes.start(["yes"], subprocess.DEVNULL, env) for _ in range(args.load)
        ]
        end = started + args.minutes * 60.0
        next_mute = started + args.mute_every - args.mute_seconds
        loads = [load_average()]
        next_load = started + LOAD_EVERY_SECONDS
        while time.monotonic() < end and alive():
            if time.monotonic() >= next_load:
                loads.append(load_average())
                next_load += LOAD_EVERY_SECONDS
            if args.mute != "none" and time.monotonic() >= next_mute:
                # The noise overlaps the band by the time of one command at each end: a gap
                # between the two would put digital silence into the noise run.
                if args.mute == "noise":
                    set_mute(env, streams["quiet"], False)
                set_mute(env, streams["band"], True)
                muted = time.monotonic() - started
                time.sleep(args.mute_seconds)
                set_mute(env, streams["band"], False)
                mutes.append((muted, time.monotonic() - started))
                if args.mute == "noise":
                    set_mute(env, streams["quiet"], True)
                next_mute += args.mute_every
            if box:
                box.step(time.monotonic() - started)
            time.sleep(STEP)
        if not alive():
            raise RuntimeError("the program ended during the run")
        for busy in load:
            os.killpg(busy.pid, signal.SIGTERM)
        time.sleep(SETTLE_SECONDS)
        run(["import", "-window", "root", str(out / "screen.png")], env)
        run(["import", "-window", window, str(out / "window.png")], env, check=False)
        minutes = (time.monotonic() - started) / 60.0
    finally:
        if client:
            client.close()
        for player in players:
            player.stop.set()
        processes.end_all()
        if monitor:
            monitor.close()
        helpers_log.close()
    spots = spot_records(client.lines)
    silences = [(a - monitor.start, b - monitor.start) for a, b in mutes]
    heard = heard_band.summary_lines(
        out / "monitor.raw", root, band, listing,
        silences if args.mute == "silence" else [],
        [(s[0] - monitor.start, s[1]) for s in spots], args.decoder, monitor.start,
    )
    summary = summarise(
        spots, listing.calls, out / "program.log", minutes, args.mute, band.name, loads, heard,
        box.lines(spots) if box else [],
    )
    (out / "summary.txt").write_text(summary)
    sys.stdout.write(summary)


if __name__ == "__main__":
    main()
