/*
 * Builds keyed test frames from Morse text and drives one channel's search with them. elementsOf
 * turns the text into alternating mark and gap runs counted in units. keyedFrames turns those runs
 * into frames at the keying speed, with optional jitter and logistic noise. The fixture's start
 * resets the channel, and feed hands frames over one at a time, imitating the signal stage's quiet
 * count and release check. frameNumber keeps counting across feeds until start resets it.
 */
#include "wfst_search_fixture.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace kestrune {
namespace {

const float keyDownP = 0.99995f;
const float keyUpP = 5e-05f;
// A unit lasts 1.2/wpm seconds; at 20 WPM that is 1.2/20/0.010625 ≈ 5.65 frames.
const double nominalFrameSeconds = 0.010625;
/* The signal stage's quiet count stops here (K(100) at the default hop). */
const int quietLimit = 100;
const double releaseQuietFrames = 75.0;

struct KeyedElement {
  bool mark;
  int units;
};

// Adjacent gaps collapse to the longest, so " / " yields one 7-unit gap rather than 3, 7 and 3.
std::vector<KeyedElement> elementsOf(const std::string& code) {
  std::vector<KeyedElement> elements;
  auto gap = [&](int units) {
    // No gap precedes the first mark; the lead frames stand for that silence.
    if (elements.empty()) return;
    if (!elements.back().mark)
      elements.back().units = std::max(elements.back().units, units);
    else
      elements.push_back({false, units});
  };
  for (char c : code) {
    if (c == '.' || c == '-') {
      gap(1);
      elements.push_back({true, c == '.' ? 1 : 3});
    } else if (c == ' ') {
      gap(3);
    } else if (c == '/') {
      gap(7);
    }
  }
  return elements;
}

float noisy(float clean, double noise, std::mt19937& random) {
  if (noise == 0.0) return clean;
  std::normal_distribution<double> normal(0.0, noise);
  // The clean log-odds are shrunk by 0.4 before noise is added: for keyDownP, ln(19999) ≈ 9.90
  // becomes 3.96, so p ≈ 0.981 before noise. The clamp keeps p within the clean extremes.
  double odds = std::log(clean / (1.0 - clean)) * 0.4 + normal(random);
  double p = 1.0 / (1.0 + std::exp(-odds));
  return static_cast<float>(std::clamp(p, double(keyUpP), double(keyDownP)));
}

}  // namespace

std::vector<FrameInput> keyedFrames(const std::string& code, const KeyingFrames& keying) {
  std::mt19937 random(keying.seed);
  std::normal_distribution<double> jitter(0.0, 1.0);
  double unitFrames = 1.2 / keying.wpm / nominalFrameSeconds;

  std::vector<FrameInput> frames;
  for (int i = 0; i < keying.leadFrames; i++)
    frames.push_back({noisy(keyUpP, keying.noise, random), 0, false});
  // Boundaries accumulate unrounded and are rounded one by one, so rounding never drifts: at 5.65
  // frames a unit, a dot ends at frame 6 and its gap at 11.
  double end = 0.0;
  long emitted = 0;
  for (const KeyedElement& e : elementsOf(code)) {
    // The floor of 0.1 keeps a large negative draw from giving an element a zero or negative
    // length.
    double scale = std::max(0.1, 1.0 + keying.jitter * jitter(random));
    end += e.units * unitFrames * scale;
    long until = std::lround(end);
    for (; emitted < until; emitted++)
      frames.push_back({noisy(e.mark ? keyDownP : keyUpP, keying.noise, random), 0, e.mark});
  }
  for (int i = 0; i < keying.trailFrames; i++)
    frames.push_back({noisy(keyUpP, keying.noise, random), 0, false});
  return frames;
}

std::vector<FrameInput> silentFrames(int n, float p) {
  return std::vector<FrameInput>(static_cast<size_t>(n), FrameInput{p, 0, false});
}

void WfstSearch::SetUp() {
  decoder = std::make_unique<keyloom_decoder>();
  kl_config_init(&decoder->config);
  decoder->time_scale = 1.0;
  slot = std::make_unique<keyloom_slot>();
  start(true);
}

void WfstSearch::start(bool acquiring, float wpm) {
  resetLatticeStandIn();
  decoder->config.wpm = wpm;
  slot->quiet_frames = 0;
  slot->snr_count = 0;
  slot->snr_mean = 0.0f;
  slot->search_snr_count = 0;
  slot->search_snr_mean = 0.0f;
  kl_stats_init(&decoder->config, &slot->stats);
  slot->stats.acquiring = acquiring;
  kl_wfst_init(decoder.get(), slot.get());
  frameNumber = 0;
  runReplays = true;
}

void WfstSearch::feed(const std::vector<FrameInput>& frames,
                      const std::function<void()>& afterEachFrame) {
  for (const FrameInput& f : frames) {
    slot->quiet_frames = f.keyDown ? 0 : std::min(slot->quiet_frames + 1, quietLimit);
    kl_wfst_advance(decoder.get(), slot.get(), f.p, ++frameNumber, f.low);
    // The replay searches the kept frames first. The current frame is then handed over again with
    // the same number, now in normal mode.
    if (runReplays && kl_wfst_replay_waiting(slot.get())) {
      kl_wfst_replay_run(decoder.get(), slot.get(), UINT64_MAX);
      kl_wfst_advance(decoder.get(), slot.get(), f.p, frameNumber, f.low);
    }
    /* The signal stage's own release check, K(75) frames into a quiet stretch. */
    if (slot->stats.acquiring && slot->quiet_frames == kl_frames(decoder.get(), releaseQuietFrames))
      kl_stats_commit(decoder.get(), slot.get(), nullptr, 0, 1);
    if (afterEachFrame) afterEachFrame();
  }
}

std::vector<keyloom_event> WfstSearch::chain(uint16_t head) const {
  std::vector<keyloom_event> events;
  // The walk follows parents down to id 0, inserting at the front so the result runs oldest first.
  for (uint16_t id = head; id; id = slot->search.store.links[id].parent)
    events.insert(events.begin(), event(id));
  return events;
}

std::string WfstSearch::spelled(const std::vector<keyloom_event>& characters) {
  std::string text;
  for (const keyloom_event& e : characters) text += kl_wfst_text(e.symbol);
  return text;
}

}  // namespace kestrune
