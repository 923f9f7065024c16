/*
 * Checks the duration tables a channel slot builds from a log-normal timing model. A Channel
 * fixture sets the model's means and variances by hand and refreshes the slot with
 * kl_wfst_durations. kl_wfst_prepare_duration then fills single entries, which are read back by
 * kind and age. The tests compare entries with exact log survival values, with orders drawn at
 * random and with fresh channels. A refresh must therefore drop exactly the entries of kinds whose
 * model changed. Construction must come before follow, and follow before any prepare, since each
 * step reads state the one before set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "keyloom_internal.h"

namespace kestrune {
namespace {

// Ratio of a 240-sample hop at 48 kHz (0.005 s) to 0.010625 s, about 0.4706; frame lengths divide
// by it, so 15 frames at scale 1 become 31.875 here.
const double kShortHopScale = (240.0 / 48000.0) / 0.010625;

// Means and variances of the five kinds for a model under test.
struct Model {
  // Log-scale means per kind, in frames at time scale 1: a mean of log 15 gives dah_frames 15
  // below.
  double mu[KL_KINDS];
  // Variances on the same log scale; 0.04 is a spread of 0.2, which the survival test uses.
  double var[KL_KINDS];
};

// Dot mean of 5 frames; the exact stay and leave values, the survival curve and the derived
// lengths all come from this model.
const Model kFiveFrameDots = {
    {std::log(5.0), std::log(15.0), std::log(4.5), std::log(15.0), std::log(35.0)},
    {0.04, 0.05, 0.07, 0.08, 0.07}};
// Short means, with variances from 0.001 to 0.5, the extremes among the three models.
const Model kFastAndNarrow = {
    {std::log(1.5), std::log(4.0), std::log(1.2), std::log(5.0), std::log(9.0)},
    {0.01, 0.03, 0.5, 0.001, 0.3}};
const Model kSlowAndWide = {
    {std::log(20.0), std::log(60.0), std::log(20.0), std::log(60.0), std::log(140.0)},
    {0.3, 0.2, 0.4, 0.25, 0.6}};

// A channel slot whose duration model follows a timing model set by hand.
struct Channel {
  // The time scale and config are set before the stats are initialised from that config, and the
  // root row is built last from both.
  explicit Channel(double timeScale = 1.0) {
    decoder.time_scale = timeScale;
    kl_config_init(&decoder.config);
    slot = std::make_unique<keyloom_slot>();
    kl_stats_init(&decoder.config, &slot->stats);
    kl_wfst_root_durations(&decoder, slot.get());
  }

  // Raises the changed flag so the refresh reconsiders every kind; the refresh clears it again.
  // Acquisition selects the wider variance floor.
  void follow(const Model& model, int acquisition = 0) {
    std::copy(model.mu, model.mu + KL_KINDS, slot->stats.mu);
    std::copy(model.var, model.var + KL_KINDS, slot->stats.var);
    slot->stats.changed = 1;
    slot->search.acquisition_mode = acquisition;
    kl_wfst_durations(&decoder, slot.get());
  }

  // An entry already valid for the current model is left as it is, as the mark tests show.
  void prepare(int32_t kind, int32_t age) {
    kl_wfst_prepare_duration(&decoder, slot.get(), kind, age);
  }

  // Ages run from 1 to KL_WFST_AGES; age 0 is never prepared.
  void prepareAll() {
    for (int32_t k = 0; k < KL_KINDS; k++)
      for (int32_t age = 1; age <= KL_WFST_AGES; age++) prepare(k, age);
  }

  keyloom_wfst_durations& tables() { return slot->search.durations; }
  // Entries are stored flat through kl_wfst_duration_index, which the index test shows is
  // one-to-one over kinds and ages 0 to KL_WFST_AGES.
  keyloom_duration_step& step(int32_t kind, int32_t age) {
    return tables().steps[kl_wfst_duration_index(kind, age)];
  }

  keyloom_decoder decoder{};
  std::unique_ptr<keyloom_slot> slot;
};

// Compares exact floats, so an entry left over from an earlier model shows even if only its last
// bit differs; age 0 is not compared.
void expectSameTables(Channel& a, Channel& b, int32_t lastAge = KL_WFST_AGES) {
  for (int32_t k = 0; k < KL_KINDS; k++) {
    for (int32_t age = 1; age <= lastAge; age++) {
      ASSERT_EQ(a.step(k, age).stay, b.step(k, age).stay) << "kind " << k << " age " << age;
      ASSERT_EQ(a.step(k, age).leave, b.step(k, age).leave) << "kind " << k << " age " << age;
    }
  }
}

TEST(Durations, StayAndLeaveOfAFiveFrameDot) {
  Channel channel;
  channel.follow(kFiveFrameDots);
  // Log probabilities of staying or ending at each age: at age 1 the leave of -13.8155 is log 1e-6
  // and the stay is log(1 - 1e-6).
  const double stay[] = {-1e-6, -0.0003, -0.0377, -0.3175, -0.7939, -1.2067};
  const double leave[] = {-13.8155, -8.2381, -3.2966, -1.3018, -0.6016, -0.3555};
  for (int32_t age = 1; age <= 6; age++) {
    SCOPED_TRACE(testing::Message() << "age " << age);
    channel.prepare(KL_KIND_DOT, age);
    EXPECT_NEAR(channel.step(KL_KIND_DOT, age).stay, stay[age - 1], 5e-5);
    EXPECT_NEAR(channel.step(KL_KIND_DOT, age).leave, leave[age - 1], 5e-5);
  }
  // The first age is held just short of certainty.
  EXPECT_EQ(channel.step(KL_KIND_DOT, 1).stay, static_cast<float>(std::log(1.0 - 1e-6)));
}

// Over three models at two time scales, each stay lies in [log 1e-6, log(1 - 1e-6)] and each leave
// is finite and negative. exp(stay) + exp(leave) is 1 to within 1e-6, so each age's two branches
// form one distribution.
TEST(Durations, TablesAreProbabilitiesWithinTheClamp) {
  const float low = static_cast<float>(std::log(1e-6));
  const float high = static_cast<float>(std::log(1.0 - 1e-6));
  for (const Model* model : {&kFiveFrameDots, &kFastAndNarrow, &kSlowAndWide}) {
    for (double timeScale : {1.0, kShortHopScale}) {
      Channel channel(timeScale);
      channel.follow(*model);
      channel.prepareAll();
      for (int32_t k = 0; k < KL_KINDS; k++) {
        for (int32_t age = 1; age <= KL_WFST_AGES; age++) {
          float stay = channel.step(k, age).stay;
          float leave = channel.step(k, age).leave;
          ASSERT_GE(stay, low) << "kind " << k << " age " << age;
          ASSERT_LE(stay, high) << "kind " << k << " age " << age;
          ASSERT_TRUE(std::isfinite(leave) && leave < 0.0f) << "kind " << k << " age " << age;
          ASSERT_NEAR(std::exp(double(stay)) + std::exp(double(leave)), 1.0, 1e-6)
              << "kind " << k << " age " << age;
        }
      }
    }
  }
}

TEST(Durations, SurvivalFollowsTheNormalTailIntoTheFarTail) {
  // Ages 0 to 2048 of a five-frame dot with a 0.2 spread reach 30 standard deviations, well
  // into the asymptotic branch.
  Channel channel;
  channel.follow(kFiveFrameDots);
  for (int32_t age = 0; age <= KL_WFST_AGES; age++) {
    // Survival at an age is the log-normal tail beyond age + 0.5 frames; age 2048 gives z = (log
    // 2048.5 - log 5) / 0.2, about 30.
    long double z = (std::log((age + 0.5L)) - std::log(5.0L)) / 0.2L;
    long double want = std::log(0.5L * std::erfc(z / std::sqrt(2.0L)));
    double got = kl_wfst_survival_at(&channel.decoder, channel.slot.get(), KL_KIND_DOT, age);
    // The relative term widens the tolerance for far-tail values of several hundred in magnitude,
    // around -450 at z = 30.
    ASSERT_NEAR(got, static_cast<double>(want), 2e-6 + 1e-9 * std::fabs(static_cast<double>(want)))
        << "age " << age << " z " << static_cast<double>(z);
  }
}

TEST(Durations, PreparedInAnyOrderGivesTheSameTables) {
  // Fixed seed, so a failing order can be replayed.
  std::mt19937 random(1140);
  for (const Model* model : {&kFiveFrameDots, &kFastAndNarrow, &kSlowAndWide}) {
    for (int acquisition = 0; acquisition < 2; acquisition++) {
      Channel inOrder(kShortHopScale);
      inOrder.follow(*model, acquisition);
      inOrder.prepareAll();

      // Random kinds and ages, each at least once, many several times.
      std::vector<int32_t> order(KL_KINDS * KL_WFST_AGES);
      // Every flat entry appears once before the random extras, so each kind and age is prepared
      // at least once.
      std::iota(order.begin(), order.end(), 0);
      std::uniform_int_distribution<int32_t> any(0, KL_KINDS * KL_WFST_AGES - 1);
      // 4000 extra draws make repeats certain, checking that preparing a valid entry again changes
      // nothing.
      for (int i = 0; i < 4000; i++) order.push_back(any(random));
      std::shuffle(order.begin(), order.end(), random);

      Channel scattered(kShortHopScale);
      scattered.follow(*model, acquisition);
      // Splits a flat entry into kind and age: entry KL_WFST_AGES gives kind 1, age 1.
      for (int32_t entry : order) scattered.prepare(entry / KL_WFST_AGES, entry % KL_WFST_AGES + 1);
      expectSameTables(inOrder, scattered);
    }
  }
}

TEST(Durations, VarianceFloorDependsOnAcquisition) {
  Model narrow = kFiveFrameDots;
  Model atFloor = kFiveFrameDots;
  Model atAcquisitionFloor = kFiveFrameDots;
  for (int k = 0; k < KL_KINDS; k++) {
    narrow.var[k] = 0.03;
    atFloor.var[k] = 0.04;
    atAcquisitionFloor.var[k] = 0.25;
  }

  Channel channel;
  // Under acquisition a variance of 0.03 gives the same tables as 0.25; outside it, 0.03 matches
  // 0.04.
  channel.follow(narrow, 1);
  channel.prepareAll();
  Channel wide;
  wide.follow(atAcquisitionFloor, 1);
  wide.prepareAll();
  expectSameTables(channel, wide);

  // Leaving acquisition narrows every kind at the next refresh, with no other change.
  channel.slot->search.acquisition_mode = 0;
  // The previous refresh already cleared stats.changed, yet this refresh still applies the
  // narrower floor from the mode alone.
  kl_wfst_durations(&channel.decoder, channel.slot.get());
  channel.prepareAll();
  Channel normal;
  normal.follow(atFloor, 0);
  normal.prepareAll();
  expectSameTables(channel, normal);
}

TEST(Durations, RefreshInvalidatesOnlyTheKindsThatChanged) {
  Channel channel;
  channel.follow(kFiveFrameDots);
  const int32_t age = 7;
  channel.prepare(KL_KIND_DOT, age);
  channel.prepare(KL_KIND_DASH, age);
  // Marks that survive only as long as an entry is taken as valid.
  const float mark = 12345.0f;
  channel.step(KL_KIND_DOT, age).stay = mark;
  channel.step(KL_KIND_DASH, age).stay = mark;

  // An unchanged model keeps everything.
  channel.slot->stats.changed = 1;
  kl_wfst_durations(&channel.decoder, channel.slot.get());
  EXPECT_EQ(channel.slot->stats.changed, 0);
  channel.prepare(KL_KIND_DOT, age);
  EXPECT_EQ(channel.step(KL_KIND_DOT, age).stay, mark);

  // A new dot mean recomputes the dot entries only.
  Model faster = kFiveFrameDots;
  faster.mu[KL_KIND_DOT] = std::log(4.0);
  // Only the dot mean differs, so only dot entries may be recomputed.
  channel.follow(faster);
  channel.prepare(KL_KIND_DOT, age);
  channel.prepare(KL_KIND_DASH, age);
  EXPECT_EQ(channel.step(KL_KIND_DASH, age).stay, mark);
  Channel fresh;
  fresh.follow(faster);
  fresh.prepare(KL_KIND_DOT, age);
  // The recomputed dot entry must be bit-equal to one built under the new model alone.
  EXPECT_EQ(channel.step(KL_KIND_DOT, age).stay, fresh.step(KL_KIND_DOT, age).stay);
}

TEST(Durations, EveryKindAndAgeHasAnEntryOfItsOwn) {
  // Covers age 0 too, so the table holds KL_KINDS × (KL_WFST_AGES + 1) distinct slots at most.
  std::vector<bool> taken(KL_WFST_DURATION_STEPS, false);
  for (uint32_t k = 0; k < KL_KINDS; k++) {
    for (uint32_t age = 0; age <= KL_WFST_AGES; age++) {
      const uint32_t index = kl_wfst_duration_index(k, age);
      ASSERT_LT(index, KL_WFST_DURATION_STEPS) << "kind " << k << " age " << age;
      ASSERT_FALSE(taken[index]) << "kind " << k << " age " << age;
      taken[index] = true;
    }
  }
}

TEST(Durations, AgeZeroIsLeftAloneAndTheLastAgeIsPrepared) {
  Channel channel;
  channel.follow(kSlowAndWide);
  const float mark = 12345.0f;
  for (int32_t k = 0; k < KL_KINDS; k++) {
    channel.step(k, 0).stay = mark;
    channel.step(k, 0).leave = mark;
    // Preparing age 0 must write nothing, so the marks stay.
    channel.prepare(k, 0);
    EXPECT_EQ(channel.step(k, 0).stay, mark);
    EXPECT_EQ(channel.step(k, 0).leave, mark);

    channel.prepare(k, KL_WFST_AGES);
    EXPECT_TRUE(std::isfinite(channel.step(k, KL_WFST_AGES).stay));
    EXPECT_TRUE(std::isfinite(channel.step(k, KL_WFST_AGES).leave));
  }
}

// Models B and C alternate so that every refresh changes the dot kind; the tables prepared
// before under model A must never be taken for B's, however often the counters wrap.
void expectNoStaleEntriesAfter(long refreshes) {
  Model a = kFiveFrameDots;
  Model b = kFiveFrameDots;
  Model c = kFiveFrameDots;
  b.mu[KL_KIND_DOT] = std::log(3.0);
  c.mu[KL_KIND_DOT] = std::log(7.0);

  Channel channel;
  channel.follow(a);
  // Entries made under a, which the later refreshes must invalidate.
  for (int32_t age = 1; age <= 64; age++) channel.prepare(KL_KIND_DOT, age);
  // Counting down, the last call has i = 1 and installs b, matching the fresh channel. Each call
  // alternates with the previous one, so every refresh changes the dot mean.
  for (long i = refreshes; i >= 1; i--) channel.follow(i % 2 == 1 ? b : c);
  for (int32_t age = 1; age <= 64; age++) channel.prepare(KL_KIND_DOT, age);

  Channel fresh;
  fresh.follow(b);
  for (int32_t age = 1; age <= 64; age++) fresh.prepare(KL_KIND_DOT, age);
  expectSameTables(channel, fresh, 64);
}

TEST(Durations, NoStaleEntriesAfterManyRefreshes) {
  // Refresh counts from 252 to 258 straddle 256.
  for (long refreshes = 252; refreshes <= 258; refreshes++) {
    SCOPED_TRACE(testing::Message() << refreshes << " refreshes");
    expectNoStaleEntriesAfter(refreshes);
  }
}

// Entries made out of order and far apart under one model: after a change none is left, whether
// made again or not, and the table equals one made under the new model alone.
TEST(Durations, RefreshLeavesNoEntryOfTheOldModel) {
  // Ages out of order and far apart, including the last one.
  const int32_t ages[] = {900, 3, 1, KL_WFST_AGES, 40};
  Model faster = kFiveFrameDots;
  faster.mu[KL_KIND_DOT] = std::log(4.0);

  Channel channel;
  channel.follow(kFiveFrameDots);
  for (int32_t age : ages) channel.prepare(KL_KIND_DOT, age);
  channel.follow(faster);
  // Only age 3 is made again, but expectSameTables checks every age. The old entries at 900, 1,
  // the last age and 40 must equal the fresh channel's unprepared ones.
  channel.prepare(KL_KIND_DOT, ages[1]);

  Channel fresh;
  fresh.follow(faster);
  fresh.prepare(KL_KIND_DOT, ages[1]);
  expectSameTables(channel, fresh);
}

TEST(Durations, NoStaleSurvivalsWhenTheGenerationWraps) {
  // Counts from 0xffffc to 0x100000 straddle 2^20, each a full run of that many refreshes.
  for (long refreshes = 0xffffc; refreshes <= 0x100000; refreshes++) {
    SCOPED_TRACE(testing::Message() << refreshes << " refreshes");
    expectNoStaleEntriesAfter(refreshes);
  }
}

TEST(Durations, RootConstants) {
  Channel channel;
  // Built in the constructor with no model followed: stay is log 0.95 and leave is log 0.05.
  EXPECT_NEAR(channel.step(KL_WFST_ROOT_ROW, 0).stay, -0.0512933, 1e-7);
  EXPECT_NEAR(channel.step(KL_WFST_ROOT_ROW, 0).leave, -2.9957323, 1e-6);
  EXPECT_NEAR(channel.tables().idle_threshold, 0.0014850, 1e-7);

  // At a shorter hop the root keeps a hypothesis with 0.95^s per frame.
  Channel shortHop(kShortHopScale);
  // At the short hop, stay = log 0.95 × 0.4706, about -0.0241, and leave = log(1 - 0.95^0.4706),
  // about -3.736.
  EXPECT_NEAR(shortHop.step(KL_WFST_ROOT_ROW, 0).stay, std::log(0.95) * kShortHopScale, 1e-7);
  EXPECT_NEAR(shortHop.step(KL_WFST_ROOT_ROW, 0).leave,
              std::log(1.0 - std::pow(0.95, kShortHopScale)), 1e-6);
  // Idling longer per frame makes a dot start cheaper to rule out: the threshold rises.
  EXPECT_GT(shortHop.tables().idle_threshold, channel.tables().idle_threshold);
}

TEST(Durations, DerivedLengthsInFrames) {
  for (double timeScale : {1.0, kShortHopScale}) {
    SCOPED_TRACE(testing::Message() << "time scale " << timeScale);
    Channel channel(timeScale);
    channel.follow(kFiveFrameDots);
    // At scale 1 the gap limit is 4.5 × 2.25 = 10.125 frames and the dah is 15 frames; at the
    // short hop both grow by 2.125, to 21.516 and 31.875.
    EXPECT_NEAR(channel.tables().gap_limit, 4.5 * 2.25 / timeScale, 1e-4);
    EXPECT_NEAR(channel.tables().dah_frames, 15.0 / timeScale, 1e-4);
  }
}

TEST(Durations, ShortDashAgesAreTheAgesBelowTheMeanDash) {
  Model wholeDash = kFiveFrameDots;
  // A whole 16 frames at scale 1 is the edge where an age equal to dah_frames must not count as
  // short.
  wholeDash.mu[KL_KIND_DASH] = std::log(16.0);
  Model endlessDash = kSlowAndWide;
  // 5000 frames lies beyond every age, so every age counts as short.
  endlessDash.mu[KL_KIND_DASH] = std::log(5000.0);
  const Model* models[] = {&kFiveFrameDots, &kFastAndNarrow, &kSlowAndWide, &wholeDash,
                           &endlessDash};
  for (double timeScale : {1.0, kShortHopScale}) {
    for (const Model* model : models) {
      SCOPED_TRACE(testing::Message()
                   << "time scale " << timeScale << " dash mean " << model->mu[KL_KIND_DASH]);
      Channel channel(timeScale);
      channel.follow(*model);
      const keyloom_wfst_durations& d = channel.tables();
      for (int32_t k = 0; k < KL_KINDS; k++) {
        if (k != KL_KIND_DASH) {
          EXPECT_EQ(d.short_dash_ages[k], 0) << "kind " << k;
        }
      }
      // short_dash_ages for the dash kind is a count: an age lies below it exactly when dah_frames
      // exceeds that age. With 15 frames the count is 15, so ages 0 to 14 are short.
      for (int32_t age = 0; age <= KL_WFST_AGES; age++)
        ASSERT_EQ(age<d.short_dash_ages[KL_KIND_DASH], d.dah_frames> static_cast<float>(age))
            << "age " << age;
    }
  }
}

}  // namespace
}  // namespace kestrune
