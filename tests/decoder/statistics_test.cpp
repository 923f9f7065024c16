#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "keyloom_internal.h"

namespace kestrune {
namespace {

const double kPrior[KL_KINDS] = {1.62, 2.7, 1.5, 2.72, 3.56};

// 240-sample hop at 48 kHz, the shortest allowed.
const double kShortHopScale = (240.0 / 48000.0) / 0.010625;

// A channel slot with its timing model, on a decoder record set up by hand.
class TimingModel : public testing::Test {
 protected:
  void start(float wpm = 0.0f, double timeScale = 1.0) {
    decoder_ = keyloom_decoder{};
    kl_config_init(&decoder_.config);
    decoder_.config.wpm = wpm;
    decoder_.time_scale = timeScale;
    slot_ = std::make_unique<keyloom_slot>();
    kl_stats_init(&decoder_.config, &stats());
  }

  keyloom_stats& stats() { return slot_->stats; }

  // Observes a mark (positive frames) or a gap (negative frames) ending at the next frame.
  void observe(int32_t duration, int32_t doubtful = 0) {
    keyloom_element e{};
    e.duration = duration;
    e.doubtful = doubtful;
    end_ += static_cast<uint64_t>(std::abs(duration));
    e.end_frame = end_;
    kl_stats_observe(&decoder_, slot_.get(), &e);
  }

  void observeAll(const std::vector<int32_t>& durations) {
    for (int32_t d : durations) observe(d);
  }

  void releaseCheck() { kl_stats_commit(&decoder_, slot_.get(), nullptr, 0, 1); }

  // Keys n words of the text. From word `settle` on, the speed after every word is within
  // 7.5 % of the keyed speed (single estimates scatter with the 10 % jitter), and their average
  // within 2.5 %; the final estimate is within 5 %.
  template <typename Text>
  void trackWords(Text& text, double wpm, int n, int settle) {
    double sum = 0.0;
    for (int w = 1; w <= n; w++) {
      std::vector<int32_t> elements;
      text.words(1, elements);
      observeAll(elements);
      if (w >= settle) {
        double speed = kl_speed(&stats());
        ASSERT_NEAR(speed, wpm, 0.075 * wpm) << "after word " << w;
        sum += speed;
      }
    }
    EXPECT_NEAR(sum / (n - settle + 1), wpm, 0.025 * wpm);
    EXPECT_NEAR(kl_speed(&stats()), wpm, 0.05 * wpm);
  }

  keyloom_decoder decoder_{};
  std::unique_ptr<keyloom_slot> slot_;
  uint64_t end_ = 100;
};

TEST_F(TimingModel, StartingSpeedFollowsTheConfiguration) {
  struct Case {
    float configured;
    double expected;
  };
  const Case cases[] = {{0.0f, 23.25}, {20.0f, 20.08}, {5.0f, 5.02}, {80.0f, 80.33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "configured " << c.configured);
    start(c.configured);
    EXPECT_NEAR(kl_speed(&stats()), c.expected, 0.005);
    EXPECT_EQ(stats().wpm, kl_speed(&stats()));
    EXPECT_EQ(stats().acquiring, 1);
    EXPECT_EQ(stats().changed, 1);
    EXPECT_EQ(stats().converged, 0);
    // A configured speed shifts every kind by the same log ratio.
    for (int k = 1; k < KL_KINDS; k++)
      EXPECT_NEAR(stats().mu[k] - stats().mu[0], kPrior[k] - kPrior[0], 1e-12);
  }
}

TEST_F(TimingModel, IgnoresGapsBeforeTheFirstMarkAndStaleElements) {
  start();
  observe(-5);
  EXPECT_EQ(stats().acquire_count, 0);
  EXPECT_EQ(stats().count, 0);

  observe(5);
  EXPECT_EQ(stats().marks_seen, 1);
  EXPECT_EQ(stats().acquire_count, 1);
  EXPECT_EQ(stats().count, 1);

  // An element that ends no later than the last one is dropped entirely.
  keyloom_element stale{};
  stale.duration = -5;
  stale.end_frame = end_;
  kl_stats_observe(&decoder_, slot_.get(), &stale);
  EXPECT_EQ(stats().acquire_count, 1);
  EXPECT_EQ(stats().count, 1);

  // A second mark in a row counts but is not stored.
  observe(15);
  EXPECT_EQ(stats().marks_seen, 2);
  EXPECT_EQ(stats().acquire_count, 2);
  EXPECT_EQ(stats().count, 1);

  observe(-5);
  EXPECT_EQ(stats().count, 2);
}

TEST_F(TimingModel, CommitObservesNewestEntryLast) {
  start();
  // The array holds the newest element first; observing it in array order would drop the
  // two older ones as stale.
  keyloom_element elements[3]{};
  elements[0].duration = 15;
  elements[0].end_frame = 130;
  elements[1].duration = -5;
  elements[1].end_frame = 115;
  elements[2].duration = 5;
  elements[2].end_frame = 110;
  kl_stats_commit(&decoder_, slot_.get(), elements, 3, 0);
  EXPECT_EQ(stats().count, 3);
  EXPECT_EQ(stats().last_end_frame, 130u);
}

struct LockCase {
  const char* label;
  float configured;
  double timeScale;
  std::vector<int32_t> elements;
  int doubtfulAt;  // index of a doubtful element, -1 none
  bool fires;
  double dotFrames;  // nominal frames per dot the lock settles on
};

TEST_F(TimingModel, QuickLock) {
  const LockCase cases[] = {
      {"near the prior speed", 0.0f, 1.0, {5, -5, 15}, -1, false, 0},
      {"twice as slow", 0.0f, 1.0, {10, -10, 30}, -1, true, 10.0},
      {"fast at the short hop", 0.0f, kShortHopScale, {5, -5, 15}, -1, true, 5.0 * kShortHopScale},
      {"fires on a later mark", 0.0f, 1.0, {10, -10, 10, -10, 30}, -1, true, 10.0},
      {"configured speed", 20.0f, 1.0, {10, -10, 30}, -1, false, 0},
      {"doubtful element", 0.0f, 1.0, {10, -10, 30}, 1, false, 0},
      {"dash too long", 0.0f, 1.0, {10, -10, 40}, -1, false, 0},
      {"dash too short", 0.0f, 1.0, {10, -10, 24}, -1, false, 0},
      {"gap too long", 0.0f, 1.0, {10, -17, 30}, -1, false, 0},
      {"gap too short", 0.0f, 1.0, {10, -6, 30}, -1, false, 0},
      {"no dash yet", 0.0f, 1.0, {10, -10, 10}, -1, false, 0},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.label);
    start(c.configured, c.timeScale);
    for (size_t i = 0; i < c.elements.size(); i++)
      observe(c.elements[i], static_cast<int32_t>(i) == c.doubtfulAt);
    EXPECT_EQ(stats().quick_locked, c.fires ? 1 : 0);
    if (!c.fires) continue;
    double shift = std::log(c.dotFrames) - kPrior[0];
    for (int k = 0; k < KL_KINDS; k++) {
      EXPECT_DOUBLE_EQ(stats().mu[k], kPrior[k] + shift);
      EXPECT_DOUBLE_EQ(stats().prior[k], kPrior[k] + shift);
    }
    EXPECT_EQ(stats().wpm, kl_speed(&stats()));
    EXPECT_EQ(stats().changed, 1);
    EXPECT_EQ(stats().acquiring, 1);
    EXPECT_EQ(stats().converged, 0);
  }
}

TEST_F(TimingModel, QuickLockFiresOnce) {
  start();
  observeAll({10, -10, 30});
  ASSERT_EQ(stats().quick_locked, 1);
  double mu0 = stats().mu[0];
  observeAll({-20, 60, -20, 20});
  EXPECT_EQ(stats().mu[0], mu0);
}

TEST_F(TimingModel, ReleaseNeedsQuietOrManyElementsAndThreeMarks) {
  start();
  observeAll({5, -5, 15, -5, 5});
  slot_->quiet_frames = kl_frames(&decoder_, 75) - 1;
  releaseCheck();
  EXPECT_EQ(stats().acquiring, 1);

  slot_->quiet_frames = kl_frames(&decoder_, 75);
  releaseCheck();
  EXPECT_EQ(stats().acquiring, 0);
  EXPECT_EQ(stats().converged, 1);

  // Two marks are not enough on a free channel, one is enough on a pinned one.
  start();
  observeAll({5, -5, 15});
  slot_->quiet_frames = 100;
  releaseCheck();
  EXPECT_EQ(stats().acquiring, 1);
  slot_->locked = 1;
  releaseCheck();
  EXPECT_EQ(stats().acquiring, 0);
  EXPECT_EQ(stats().converged, 0);

  // 256 elements end acquisition without a pause.
  start(20.0f);
  slot_->quiet_frames = 0;
  stats().acquire_count = 251;
  observeAll({5, -5, 15, -5});
  EXPECT_EQ(stats().acquiring, 1);
  observe(5);
  EXPECT_EQ(stats().acquiring, 0);
  EXPECT_EQ(stats().converged, 1);
}

TEST_F(TimingModel, ReleaseThresholdScalesWithTheHop) {
  start(0.0f, kShortHopScale);
  observeAll({10, -10, 30, -10, 10});
  slot_->quiet_frames = 158;  // K(75) is 159 frames of 5 ms
  releaseCheck();
  EXPECT_EQ(stats().acquiring, 1);
  slot_->quiet_frames = 159;
  releaseCheck();
  EXPECT_EQ(stats().acquiring, 0);
}

TEST_F(TimingModel, FourteenElementsReestimate) {
  // With a configured speed there is no quick lock, and the first full window ends
  // acquisition.
  start(18.0f);
  const std::vector<int32_t> window = {6, -6, 18, -18, 6, -6, 6, -42, 18, -6, 18, -18, 6, -6};
  for (size_t i = 0; i + 1 < window.size(); i++) observe(window[i]);
  EXPECT_EQ(stats().acquiring, 1);
  stats().changed = 0;
  observe(window.back());
  EXPECT_EQ(stats().acquiring, 0);
  EXPECT_EQ(stats().converged, 1);
  EXPECT_EQ(stats().changed, 1);
  EXPECT_EQ(stats().count, 0);
  EXPECT_EQ(stats().wpm, kl_speed(&stats()));
  EXPECT_NEAR(kl_speed(&stats()), 1200.0 / 10.625 / 6.0, 0.1 * 1200.0 / 10.625 / 6.0);
}

TEST_F(TimingModel, GapsOfSixtyFramesOrMoreDoNotTrain) {
  // Two windows that differ only in how long their long pauses are give the same model.
  std::vector<int32_t> window = {6, -6, 18, -18, 6, -61, 6, -6, 18, -6, 18, -61, 6, -6};
  start(18.0f);
  observeAll(window);
  keyloom_stats shortPauses = stats();

  window[5] = -500;
  window[11] = -3000;
  start(18.0f);
  observeAll(window);
  for (int k = 0; k < KL_KINDS; k++) {
    EXPECT_EQ(stats().mu[k], shortPauses.mu[k]);
    EXPECT_EQ(stats().var[k], shortPauses.var[k]);
  }
}

TEST_F(TimingModel, ExtremeWindowsKeepTheModelFinite) {
  const std::vector<std::vector<int32_t>> windows = {
      {1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1},
      {59, -1, 59, -1, 59, -1, 59, -1, 59, -1, 59, -1, 59, -1},
      {1, -59, 1, -59, 1, -59, 1, -59, 1, -59, 1, -59, 1, -59},
      {5, -70, 15, -80, 5, -90, 15, -100, 5, -200, 15, -300, 5, -400},
      {500, -500, 900, -700, 800, -900, 4000, -5000, 600, -700, 800, -900, 1000, -2000},
  };
  for (const auto& window : windows) {
    for (float configured : {0.0f, 30.0f}) {
      SCOPED_TRACE(testing::Message() << "first " << window[0] << " configured " << configured);
      start(configured);
      for (int round = 0; round < 3; round++) observeAll(window);
      EXPECT_EQ(stats().converged, 1);
      for (int k = 0; k < KL_KINDS; k++) {
        EXPECT_TRUE(std::isfinite(stats().mu[k]));
        EXPECT_GT(stats().var[k], 0.0);
      }
      EXPECT_GE(stats().mu[1], stats().mu[0] + std::log(1.5) - 1e-12);
      EXPECT_GE(stats().mu[4], stats().mu[3] + std::log(1.5) - 1e-12);
      EXPECT_TRUE(std::isfinite(kl_speed(&stats())));
      EXPECT_GT(kl_speed(&stats()), 0.0);
    }
  }
}

TEST_F(TimingModel, ClassifiesThePriorLengths) {
  start();
  struct Case {
    int32_t duration;
    int32_t kind;
  };
  const Case cases[] = {{5, 0}, {15, 1}, {-5, 2}, {-15, 3}, {-35, 4}, {-400, 4}, {1, 0}, {300, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "duration " << c.duration);
    keyloom_element e{};
    e.duration = c.duration;
    kl_classify(&stats(), &e, 1.0);
    EXPECT_EQ(e.kind, c.kind);
    for (int k = 0; k < KL_KINDS; k++) {
      bool admissible = c.duration > 0 ? k <= 1 : k >= 2;
      if (!admissible) {
        EXPECT_EQ(e.scores[k], 0.0);
      }
    }
    if (c.duration < 0) {
      EXPECT_GE(e.scores[KL_KIND_WORD_GAP], 0.001);
    }
  }
}

TEST_F(TimingModel, ScoreFloors) {
  start();
  // Far beyond the character-gap spread a word gap keeps a floor density.
  double hi3 = stats().mu[3] + 3.0 * std::sqrt(stats().cov[3][3]);
  double floor = 0.1 / (300.0 - hi3);
  EXPECT_GE(kl_score(&stats(), KL_KIND_WORD_GAP, 2000.0), floor);
  EXPECT_NEAR(kl_score(&stats(), KL_KIND_WORD_GAP, 2000.0), floor, 1e-12);
  // Between the element-gap and word-gap spreads a character gap does too.
  EXPECT_GT(kl_score(&stats(), KL_KIND_CHAR_GAP, 60.0), 0.0);
  // The marks and element gaps carry their weight squared.
  double x = std::log(5.0);
  double v = stats().var[0];
  double density = std::exp(-(x - stats().mu[0]) * (x - stats().mu[0]) / (2 * v)) /
                   std::sqrt(2 * M_PI * v) / 5.0;
  EXPECT_NEAR(kl_score(&stats(), KL_KIND_DOT, 5.0), 0.58 * 0.58 * density, 1e-12);
  // A zero length scores nothing instead of 0/0.
  for (int k = 0; k < KL_KINDS; k++) EXPECT_TRUE(std::isfinite(kl_score(&stats(), k, 0.0)));
}

// Keyed text as element durations in frames: marks positive, gaps negative.
class KeyedText {
 public:
  KeyedText(double wpm, double timeScale, uint32_t seed) : random_(seed) {
    // A dot lasts 1200 / wpm ms; a frame lasts 10.625 ms x s.
    dotFrames_ = 1200.0 / wpm / (10.625 * timeScale);
  }

  // Appends n random words of 2 to 6 characters.
  void words(int n, std::vector<int32_t>& out) {
    static const char* const codes[] = {
        ".-",    "-...",  "-.-.",  "-..",   ".",     "..-.",  "--.",   "....",  "..",
        ".---",  "-.-",   ".-..",  "--",    "-.",    "---",   ".--.",  "--.-",  ".-.",
        "...",   "-",     "..-",   "...-",  ".--",   "-..-",  "-.--",  "--..",  "-----",
        ".----", "..---", "...--", "....-", ".....", "-....", "--...", "---..", "----.",
    };
    std::uniform_int_distribution<int> letter(0, 35);
    std::uniform_int_distribution<int> length(2, 6);
    for (int w = 0; w < n; w++) {
      int letters = length(random_);
      for (int c = 0; c < letters; c++) {
        std::string code = codes[letter(random_)];
        for (size_t i = 0; i < code.size(); i++) {
          element(code[i] == '.' ? 1.0 : 3.0, true, out);
          if (i + 1 < code.size()) element(1.0, false, out);
        }
        element(c + 1 < letters ? 3.0 : 7.0, false, out);
      }
    }
  }

 private:
  // One element of the given length in dots, jittered by up to 10 %, with its boundaries on
  // whole frames of a continuous time line.
  void element(double dots, bool mark, std::vector<int32_t>& out) {
    std::uniform_real_distribution<double> jitter(-0.1, 0.1);
    double start = std::round(time_);
    time_ += dots * dotFrames_ * (1.0 + jitter(random_));
    int32_t frames = static_cast<int32_t>(std::round(time_) - start);
    if (frames < 1) {
      frames = 1;
      time_ = start + 1.0;
    }
    out.push_back(mark ? frames : -frames);
  }

  std::mt19937 random_;
  double dotFrames_;
  double time_ = 0.0;
};

TEST_F(TimingModel, TracksGeneratedKeyingWithinFivePercent) {
  uint32_t seed = 1110;
  for (double timeScale : {1.0, kShortHopScale}) {
    for (double wpm : {12.0, 16.0, 20.0, 25.0, 30.0, 35.0, 40.0}) {
      SCOPED_TRACE(testing::Message() << wpm << " WPM, time scale " << timeScale);
      start(0.0f, timeScale);
      KeyedText text(wpm, timeScale, seed++);
      trackWords(text, wpm, 40, 8);
      EXPECT_EQ(stats().converged, 1);
    }
  }
}

TEST_F(TimingModel, FollowsASpeedChange) {
  struct Case {
    double from;
    double to;
  };
  const Case cases[] = {{15.0, 35.0}, {38.0, 14.0}, {22.0, 28.0}};
  uint32_t seed = 1111;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " WPM");
    start();
    KeyedText before(c.from, 1.0, seed++);
    trackWords(before, c.from, 20, 8);
    KeyedText after(c.to, 1.0, seed++);
    trackWords(after, c.to, 30, 8);
  }
}

}  // namespace
}  // namespace kestrune
