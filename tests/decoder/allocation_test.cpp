/*
 * Uses the allocation hook to test three things: steady-state decoding allocates nothing, decoder
 * creation reports ENOMEM and leaks nothing whichever of its allocations fails, and a failed I/Q
 * retune leaves the decoder as it was. Each test is skipped when AddressSanitizer compiles the
 * hook out. Signals and decoders are built before counting starts, so their setup allocations stay
 * outside the measured window.
 */
#include "allocation_hook.h"
#include "decoder_fixture.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace kestrune {

using namespace kestrune::decoder_test;
using namespace kestrune::test_signal;

namespace {

Mix morse(SampleLayout layout) {
  MixSetup setup;
  setup.layout = layout;
  setup.stations = {
      {.text = "CQ TEST", .wpm = 30.0, .frequencyHz = layout == SampleLayout::Iq ? -400.0 : 650.0}};
  setup.noise = Noise{10.0, 0.25};
  setup.tailSeconds = 0.2;
  return synthesize(setup);
}

class Allocation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!KESTRUNE_ALLOCATION_HOOK) GTEST_SKIP() << "AddressSanitizer owns the allocator";
  }
};

}  // namespace

TEST_F(Allocation, ProcessingAllocatesNothing) {
  const Mix real = morse(SampleLayout::Real);
  const Mix iq = morse(SampleLayout::Iq);
  const std::vector<std::int16_t> realPcm = toPcm16(real.samples);
  const std::vector<std::int16_t> iqPcm = toPcm16(iq.samples);
  const std::vector<float> zeros(48000, 0.0f);
  const std::vector<float> row(128, 1.0f);
  DecoderPtr audio(kl_new(nullptr));
  DecoderPtr baseband(kl_new_iq(nullptr));
  DecoderPtr spectrum(kl_new(nullptr));

  // Everything between here and stopCountingAllocations must allocate nothing: processing of every
  // input kind, pinning, queries, flush and reset.
  startCountingAllocations();
  // Only whole 512-sample blocks are fed, and any remainder is dropped.
  for (std::size_t at = 0; at + 512 <= realPcm.size(); at += 512)
    ASSERT_EQ(kl_process_s16(audio.get(), realPcm.data() + at, 512), 1);
  ASSERT_EQ(kl_process(audio.get(), zeros.data(), zeros.size()), 1);
  ASSERT_EQ(kl_process(audio.get(), real.samples.data(), real.frames), 1);
  ASSERT_EQ(kl_pin_frequency(audio.get(), 650.0f), 1);
  keyloom_channel channel;
  ASSERT_EQ(kl_get_channel(audio.get(), 0, &channel), 1);
  char text[16];
  std::size_t needed;
  // The text fits the short buffer, or is refused for its length.
  const int written = kl_get_text(audio.get(), 0, text, sizeof text, &needed);
  // A text longer than the 16-byte buffer must fail with ENOSPC and report a larger needed size.
  EXPECT_TRUE(written == 1 || (errno == ENOSPC && needed > sizeof text));
  ASSERT_EQ(kl_process(audio.get(), real.samples.data(), real.frames), 1);
  ASSERT_EQ(kl_flush(audio.get()), 1);
  ASSERT_EQ(kl_reset(audio.get()), 1);

  // Each step of 1024 int16 values is passed as 512 frames, one I/Q pair per frame.
  for (std::size_t at = 0; at + 1024 <= iqPcm.size(); at += 1024)
    ASSERT_EQ(kl_process_iq_s16(baseband.get(), iqPcm.data() + at, 512), 1);
  ASSERT_EQ(kl_pin_frequency(baseband.get(), -400.0f), 1);
  ASSERT_EQ(kl_retune_iq(baseband.get(), 100.0, -1200.0f, 1200.0f), 1);
  ASSERT_EQ(kl_process_iq(baseband.get(), iq.samples.data(), iq.frames), 1);
  ASSERT_EQ(kl_flush(baseband.get()), 1);

  for (int frame = 0; frame < 50; ++frame)
    ASSERT_EQ(kl_process_spectrum(spectrum.get(), row.data(), row.size()), 1);
  ASSERT_EQ(kl_flush(spectrum.get()), 1);
  const AllocationCounts counts = stopCountingAllocations();

  EXPECT_EQ(counts.allocations, 0u);
  // A frame count above 100 shows that the loops actually processed input rather than returning
  // early.
  EXPECT_GT(kl_get_frame_count(baseband.get()), 100u) << "the work was done";
}

TEST_F(Allocation, EveryFailedAllocationGivesEnomemAndLeaksNothing) {
  for (bool iq : {false, true}) {
    // A first decoder sets up FFTW's planner, which keeps its memory for the process.
    kl_delete(iq ? kl_new_iq(nullptr) : kl_new(nullptr));
    bool created = false;
    std::uint64_t failing = 1;
    // Each pass fails one allocation later than the previous pass, until a creation finally
    // succeeds because the countdown outlasted all of its allocations.
    for (; !created && failing < 100; ++failing) {
      SCOPED_TRACE((iq ? "I/Q, allocation " : "real, allocation ") + std::to_string(failing));
      startCountingAllocations();
      failAllocation(failing);
      errno = 0;
      keyloom_decoder* decoder = iq ? kl_new_iq(nullptr) : kl_new(nullptr);
      // errno is captured at once, because allocationFailureFired, kl_delete and the checks that
      // follow run before it is read.
      const int error = errno;
      const bool fired = allocationFailureFired();
      // The hook is disarmed before kl_delete so that cleanup itself cannot be failed.
      failAllocation(0);
      created = decoder != nullptr;
      kl_delete(decoder);
      const AllocationCounts counts = stopCountingAllocations();
      // A live count of 0 means that every block a partial or complete creation took was freed, by
      // the failure path or by kl_delete.
      EXPECT_EQ(counts.live, 0);
      if (created) {
        EXPECT_FALSE(fired) << "a failed allocation went unnoticed";
      } else {
        EXPECT_TRUE(fired);
        EXPECT_EQ(error, ENOMEM);
      }
    }
    EXPECT_TRUE(created);
    // failing ends one past the first index that succeeded. For example, a final value of 11 means
    // indices 1 to 9 each failed a real allocation.
    EXPECT_GT(failing, 10u) << "the decoder's own allocations were all tried";
  }
}

TEST_F(Allocation, FailedRetuneLeavesTheDecoderUnchanged) {
  const Mix before = morse(SampleLayout::Iq);
  DecoderPtr decoder(kl_new_iq(nullptr));
  DecoderPtr reference(kl_new_iq(nullptr));
  // Both decoders get the same pin and the same first half of the input, so the reference shows
  // the state an untouched decoder would have.
  for (keyloom_decoder* d : {decoder.get(), reference.get()}) {
    ASSERT_EQ(kl_pin_frequency(d, -400.0f), 1);
    ASSERT_EQ(kl_process_iq(d, before.samples.data(), before.frames / 2), 1);
  }
  // A wider band needs new per-bin arrays: fail each of them in turn.
  for (std::uint64_t failing = 1; failing <= 6; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing));
    failAllocation(failing);
    errno = 0;
    EXPECT_EQ(kl_retune_iq(decoder.get(), 50.0, -1000.0f, 1500.0f), 0);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_TRUE(allocationFailureFired());
    failAllocation(0);
    // 308 bins is the width set at creation, and it must survive every failed attempt.
    EXPECT_EQ(decoder->bins, 308);
    EXPECT_EQ(decoder->bin_residue, 0.0);
    EXPECT_EQ(kl_get_frequency(decoder.get()), kl_get_frequency(reference.get()));
  }
  // Both decoders then take the same further input, so sameAnalysisState compares decoders that
  // differ only by the failed retunes.
  for (keyloom_decoder* d : {decoder.get(), reference.get()})
    ASSERT_EQ(kl_process_iq(d, before.samples.data() + before.frames, before.frames / 2), 1);
  EXPECT_TRUE(sameAnalysisState(*decoder, *reference));
  // With no failure armed, the same retune succeeds and widens the band to 320 bins.
  EXPECT_EQ(kl_retune_iq(decoder.get(), 50.0, -1000.0f, 1500.0f), 1);
  EXPECT_EQ(decoder->bins, 320);
}

}  // namespace kestrune
