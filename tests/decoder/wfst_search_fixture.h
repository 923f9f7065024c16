/*
 * A channel's search on its own: a decoder record and a slot set up as a channel start does
 * (timing model, then search), fed key-down probabilities frame by frame the way the signal
 * stage hands them over, with the convergence stage stood in for.
 */
#ifndef WFST_SEARCH_FIXTURE_H
#define WFST_SEARCH_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "keyloom_internal.h"
#include "wfst_lattice_standin.h"

namespace kestrune {

/* One frame as the signal stage hands it over. */
struct FrameInput {
  float p;
  uint32_t low;
  bool keyDown; /* what was keyed, for the stand-in of the signal stage's quiet count */
};

/* How a keyed text becomes frames. */
struct KeyingFrames {
  double wpm = 20.0;
  double jitter = 0.0; /* standard deviation of each element's length, relative */
  double noise = 0.0;  /* standard deviation of the log-odds of p */
  uint32_t seed = 1;
  int leadFrames = 20;  /* silence before the first element */
  int trailFrames = 20; /* silence after the last */
};

/* Frames of a text written in Morse: '.' and '-' are marks, one blank separates characters and
 * " / " words. Marks have p 0.99995 and gaps 5e-05, or logistic noise around them. */
std::vector<FrameInput> keyedFrames(const std::string& code, const KeyingFrames& keying);

/* n frames of silence at p. */
std::vector<FrameInput> silentFrames(int n, float p = 5e-05f);

class WfstSearch : public ::testing::Test {
 protected:
  void SetUp() override;

  /* Starts the channel afresh; with acquiring false the timing model counts as already
   * released, so the search starts in normal mode. */
  void start(bool acquiring, float wpm = 0.0f);

  /* Hands the frames to the search in order, numbered on from the last; after each one the
   * check, if any, runs. As the signal stage would, the quiet count follows the keying (0 on
   * key-down frames, else one more each frame up to K(100)) and the timing model's release is
   * checked K(75) frames into a quiet stretch. A replay the search begins runs at once and the
   * frame is handed over again, unless runReplays is false: then it waits for the test. */
  void feed(const std::vector<FrameInput>& frames,
            const std::function<void()>& afterEachFrame = nullptr);

  /* One frame with an explicit number, without touching the quiet count. */
  void advance(float p, uint64_t frame, uint32_t low = 0) {
    kl_wfst_advance(decoder.get(), slot.get(), p, frame, low);
  }
  void flush() { kl_wfst_flush(decoder.get(), slot.get()); }

  keyloom_wfst_beams& beams() { return slot->search.beams; }
  keyloom_hypothesis& hypothesis(uint32_t i) { return slot->search.beams.hypotheses[i]; }
  const keyloom_hypothesis& hypothesis(uint32_t i) const {
    return slot->search.beams.hypotheses[i];
  }
  const keyloom_event& event(uint16_t id) const { return slot->search.store.events[id]; }

  /* Events of a chain, oldest first. */
  std::vector<keyloom_event> chain(uint16_t head) const;
  /* The texts of the character events, oldest first. */
  static std::string spelled(const std::vector<keyloom_event>& characters);

  std::unique_ptr<keyloom_decoder> decoder;
  std::unique_ptr<keyloom_slot> slot;
  uint64_t frameNumber = 0;
  bool runReplays = true;
};

}  // namespace kestrune

#endif
