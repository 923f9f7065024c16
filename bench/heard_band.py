"""What the program heard in an operator run, read against the band recording it was played from.

The monitor recording (48 kHz 16-bit mono) holds what the program heard. This module finds in it
where the looped band stood when the recording began, the quiet stretches (mutes) and the holes
of digital silence, when each station first sounded, and the decoder's channels every 75 ms
through keyloom-decode --trace, the decoder the program runs, fed in the receiver's block size.
The program reads its channels through its receiver; decoding what it heard offline stands in
for that.
"""

import bisect
import re
import statistics
import subprocess
import wave
from array import array
from pathlib import Path

SAMPLE_RATE = 48000
# A stretch whose 10 ms blocks all peak below this is a mute: the band's noise alone peaks some
# 30 dB higher, and a muted radio's sound card some 30 dB lower.
QUIET_PEAK_DBFS = -50.0
QUIET_BLOCK_SECONDS = 0.01
# Mutes closer together than this are one, as full break-in's runs of short mutes are.
JOIN_SECONDS = 0.25
# Exact zeros at least this long are a hole of digital silence.
HOLE_SECONDS = 0.02
# How far a hole may lie outside a mute that explains it: the band's own mutes are exact in the
# recording; this run's mutes are timed by the script, a command's time away from the sound.
BAND_MUTE_SLACK = 0.01
RUN_MUTE_SLACK = 0.5
AFTER_MUTE_SECONDS = 3.0
# The receiver's decoder band for its 100-3000 Hz audio range: twelve bins of 7.8125 Hz beyond
# either edge.
DECODER_LOW_HZ = 6.25
DECODER_HIGH_HZ = 3093.75
# Pieces of what was heard looked up in the band to find where the loop stood.
PHASE_PROBE_SECONDS = 0.01
PHASE_PROBES = 40


class Listing:
    """The band generator's listing: calls, each station's transmissions and the band's mutes.

    A call opens each line that is not a comment; after its pitch, SNR and speed come its
    transmissions as START-END seconds. Lines "# quiet AT SECONDS LEVEL" give the band's own mutes,
    LEVEL "silence" for digital silence. Another recording's list of calls (a call first on each
    line) leaves the transmissions and mutes empty.
    """

    def __init__(self, text):
        self.calls = []
        self.transmissions = {}
        self.silences = []  # (at, seconds) of the band's digital silence
        for line in text.splitlines():
            words = line.split()
            if not words:
                continue
            if words[0] == "#":
                if len(words) == 5 and words[1] == "quiet" and words[4] == "silence":
                    self.silences.append((float(words[2]), float(words[3])))
                continue
            if words[0].startswith("#"):
                continue
            self.calls.append(words[0])
            spans = [w.split("-") for w in words[4:] if re.fullmatch(r"\d+(\.\d+)?-\d+(\.\d+)?", w)]
            self.transmissions[words[0]] = [(float(a), float(b)) for a, b in spans]


def read_monitor(path):
    samples = array("h")
    data = Path(path).read_bytes()
    samples.frombytes(data[: len(data) // 2 * 2])
    return samples


def loop_phase(monitor, band):
    """Where in the band (s) the monitor recording began, or None when no piece of it is found.

    The sink passes a single stream at full volume bit for bit, so pieces of what was heard are
    found exactly in the band; three that agree settle it.
    """
    band_bytes = band.tobytes()
    piece = int(PHASE_PROBE_SECONDS * SAMPLE_RATE)
    loud = 10.0 ** (QUIET_PEAK_DBFS / 20.0) * 32768.0
    votes = {}
    step = max(piece, (len(monitor) - piece) // PHASE_PROBES)
    for start in range(0, len(monitor) - piece, step):
        chunk = monitor[start : start + piece]
        if max(chunk) < loud:
            continue
        found = band_bytes.find(chunk.tobytes())
        while found >= 0 and found % 2:
            found = band_bytes.find(chunk.tobytes(), found + 1)
        if found < 0:
            continue
        phase = (found // 2 - start) % len(band)
        votes[phase] = votes.get(phase, 0) + 1
        if votes[phase] >= 3:
            return phase / SAMPLE_RATE
    return None


def quiet_stretches(monitor):
    """(start, end) in seconds of the mutes heard, to the block."""
    block = int(QUIET_BLOCK_SECONDS * SAMPLE_RATE)
    loud = 10.0 ** (QUIET_PEAK_DBFS / 20.0) * 32768.0
    stretches = []
    for first in range(0, len(monitor) - block + 1, block):
        chunk = monitor[first : first + block]
        if max(chunk) >= loud or -min(chunk) >= loud:
            continue
        start, end = first / SAMPLE_RATE, (first + block) / SAMPLE_RATE
        if stretches and start == stretches[-1][1]:
            stretches[-1] = (stretches[-1][0], end)
        else:
            stretches.append((start, end))
    return stretches


def joined(stretches):
    """The stretches with those closer than JOIN_SECONDS made one, as a run of short mutes is."""
    joins = []
    for start, end in stretches:
        if joins and start - joins[-1][1] < JOIN_SECONDS:
            joins[-1] = (joins[-1][0], end)
        else:
            joins.append((start, end))
    return joins


def silent_holes(path):
    """Start times and lengths (s) of the runs of exact zeros of at least HOLE_SECONDS."""
    samples = Path(path).read_bytes()
    shortest = int(HOLE_SECONDS * SAMPLE_RATE)
    holes = []
    for match in re.finditer(rb"(?:\x00\x00){%d,}" % shortest, samples):
        # A run found from an odd byte starts with the high byte of a sample that is not zero,
        # and may leave out the run's last zero byte.
        start = match.start() + match.start() % 2
        end = match.end()
        if end < len(samples) and samples[end] == 0:
            end += 1
        frames = (end - start) // 2
        if frames >= shortest:
            holes.append((start / 2 / SAMPLE_RATE, frames / SAMPLE_RATE))
    return holes


def band_mutes(listing, phase, loop_seconds, heard_seconds):
    """The band's own digital silences as (start, end) in the monitor's time, in order."""
    mutes = []
    if phase is None:
        return mutes
    loop = 0
    while loop * loop_seconds - phase < heard_seconds:
        for at, seconds in listing.silences:
            start = at + loop * loop_seconds - phase
            if start + seconds > 0 and start < heard_seconds:
                mutes.append((start, start + seconds))
        loop += 1
    return sorted(mutes)


def within(hole, mutes, slack):
    start, end = hole[0], hole[0] + hole[1]
    starts = [m[0] for m in mutes]
    at = bisect.bisect_right(starts, start + slack) - 1
    return at >= 0 and mutes[at][0] - slack <= start and end <= mutes[at][1] + slack


def explain_holes(holes, own_mutes, run_mutes):
    """The holes that no mute explains: a player that ran dry, or a fault."""
    return [
        h for h in holes
        if not within(h, own_mutes, BAND_MUTE_SLACK) and not within(h, run_mutes, RUN_MUTE_SLACK)
    ]


def first_sounds(listing, phase, loop_seconds, heard_seconds, mutes):
    """Each station's first moment of keying in the monitor's time, outside every mute (each
    short mute of a run on its own: the band sounds between them)."""
    firsts = {}
    if phase is None:
        return firsts
    for call, spans in listing.transmissions.items():
        loop = 0
        while call not in firsts and loop * loop_seconds - phase < heard_seconds:
            for a, b in spans:
                start = max(a + loop * loop_seconds - phase, 0.0)
                end = min(b + loop * loop_seconds - phase, heard_seconds)
                # Past every mute that covers its start.
                for m_start, m_end in mutes:
                    if m_start <= start < m_end:
                        start = m_end
                if start < end:
                    firsts[call] = start
                    break
            loop += 1
    return firsts


def channel_counts_read(monitor_path, scratch, decoder):
    """(seconds, channel count) every 75 ms of what was heard, through keyloom-decode --trace."""
    wav_path = Path(scratch) / "monitor.wav"
    data = Path(monitor_path).read_bytes()
    with wave.open(str(wav_path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(SAMPLE_RATE)
        w.writeframes(data[: len(data) // 2 * 2])
    try:
        lines = subprocess.run(
            [decoder, "--trace", "--low", str(DECODER_LOW_HZ), "--high", str(DECODER_HIGH_HZ),
             str(wav_path)],
            check=True, capture_output=True, text=True, timeout=3600,
        ).stdout.splitlines()
    finally:
        wav_path.unlink()
    return [(float(line.split()[0]), int(line.split()[1])) for line in lines]


def channel_counts(reads, mutes):
    """The reads' channel counts during a mute, in the AFTER_MUTE_SECONDS after one, and away."""
    during, after, away = [], [], []
    ends = [m[1] for m in mutes]
    for seconds, count in reads:
        at = bisect.bisect_left(ends, seconds)
        if at < len(mutes) and mutes[at][0] <= seconds:
            during.append(count)
        elif at > 0 and seconds - mutes[at - 1][1] <= AFTER_MUTE_SECONDS:
            after.append(count)
        else:
            away.append(count)
    return during, after, away


def median_text(values, form="%g"):
    return form % statistics.median(values) if values else "none"


def summary_lines(monitor_path, scratch, band_path, listing, run_mutes, spots, decoder, opened):
    """The summary's lines on what was heard.

    run_mutes: this run's own mutes of digital silence as (start, end) in the monitor's time;
    spots: (seconds in the monitor's time, call) of every spot; opened: the monitor's first sample
    in seconds after the receiver's capture opened, to say where the band stood when it did.
    """
    monitor = read_monitor(monitor_path)
    with wave.open(str(band_path)) as w:
        band = array("h")
        band.frombytes(w.readframes(w.getnframes()))
    heard = len(monitor) / SAMPLE_RATE
    loop_seconds = len(band) / SAMPLE_RATE
    phase = loop_phase(monitor, band)
    quiet = quiet_stretches(monitor)
    mutes = joined(quiet)
    out = ["the monitor began %.2f s after the receiver's capture opened" % opened]
    if phase is None:
        out.append("loop position: not found in what was heard; no first sounds")
    else:
        at_opening = (phase - opened) % loop_seconds
        out.append(
            "loop position when the monitor began: %.3f s of %.1f s (when the capture opened: "
            "%.3f s)" % (phase, loop_seconds, at_opening)
        )
        # From the listing: the monitor may begin after the first of them.
        if listing.silences:
            out.append(
                "the first of the band's own mutes to begin after the capture opened: %.2f s "
                "after it"
                % min((at - at_opening) % loop_seconds for at, _ in listing.silences)
            )
    out.append(
        "mutes heard (blocks below %.0f dBFS, joined within %.2f s): %d, %.1f s in all"
        % (QUIET_PEAK_DBFS, JOIN_SECONDS, len(mutes), sum(e - s for s, e in mutes))
    )

    holes = silent_holes(monitor_path)
    own = band_mutes(listing, phase, loop_seconds, heard)
    unexplained = explain_holes(holes, own, run_mutes)
    out.append(
        "holes of digital silence on the monitor (%.2f s or longer): %d, %.1f s in all; %d of them "
        "the band's own or this run's mutes"
        % (HOLE_SECONDS, len(holes), sum(h[1] for h in holes), len(holes) - len(unexplained))
    )
    out.append(
        "holes no mute explains (a player that ran dry): %d, %.2f s in all"
        % (len(unexplained), sum(h[1] for h in unexplained))
    )
    if unexplained:
        out.append("  at " + " ".join("%.1f+%.2f" % h for h in unexplained[:40]))

    firsts = first_sounds(listing, phase, loop_seconds, heard, quiet)
    first_spot = {}
    for seconds, call in spots:
        first_spot.setdefault(call, seconds)
    delays = sorted(
        (first_spot[c] - firsts[c], c) for c in firsts if c in first_spot
    )
    # Over every station that sounded, one never spotted counting as later than any.
    everyone = [d for d, _ in delays] + [float("inf")] * (len(firsts) - len(delays))
    out.append(
        "time from a station's first sound to its first spot: median %s over the %d spotted; "
        "%s over all %d that sounded"
        % (median_text([d for d, _ in delays], "%.1f s"), len(delays),
           median_text(everyone, "%.1f s").replace("inf s", "never"), len(firsts))
    )
    if delays:
        out.append("  " + " ".join("%s %.0f" % (c, d) for d, c in delays))

    if not Path(decoder).is_file():
        out.append("channel counts: no %s (build keyloom-decode)" % decoder)
        return out
    reads = channel_counts_read(monitor_path, scratch, decoder)
    during, after, away = channel_counts(reads, mutes)
    out.append(
        "channels read offline every 75 ms: median %s away from mutes (more than %.0f s after one)"
        % (median_text(away), AFTER_MUTE_SECONDS)
    )
    out.append(
        "  during mutes: most %s, median %s; in the %.0f s after a mute: median %s, most %s"
        % (max(during, default="none"), median_text(during), AFTER_MUTE_SECONDS,
           median_text(after), max(after, default="none"))
    )
    return out
