// The frame decisions of the waterfall canvas that need no OpenGL: the repaint delay, which
// history columns are uploaded, when the overlay is rendered or re-tiled, the tile layout and the
// byte order of overlay pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gl_waterfall/frame_plan.h"
#include "gl_waterfall/overlay_pixels.h"
#include "gl_waterfall/overlay_tiles.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = HistoryUpload::Kind;

// Ring width passed to every `planHistoryUpload` call. In every case the fourth `DisplayHistory`
// value is the second value modulo this: 1027 gives 3, 1024 gives 0 and 5000 gives 904, since 5000
// - 4 * 1024 = 904.
constexpr int columns = 1024;

// The delay is 33 ms minus the time since the last frame, rounded up to whole milliseconds and
// negative once overdue. For example, 32.2 ms elapsed leaves 0.8 ms, which rounds up to 1 ms, and
// 1 s elapsed gives 33 - 1000 = -967 ms.
TEST(HistoryRepaintDelay, WaitsOutThirtyThreeMillisecondsRoundedUp) {
  // The frame sits 10 s after the epoch, so these cases are not confused with the never-painted
  // case checked after the loop.
  const Clock::time_point frame = Clock::time_point{} + 10s;
  const struct {
    Clock::duration sinceFrame;
    std::chrono::milliseconds delay;
  } cases[] = {
      {0ms, 33ms},  {std::chrono::microseconds(500), 33ms},    // 32.5 ms left: up to 33
      {10ms, 23ms}, {std::chrono::microseconds(32'200), 1ms},  // 0.8 ms left still waits
      {33ms, 0ms},                                             // due now
      {1s, -967ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(historyRepaintDelay(frame, frame + c.sinceFrame), c.delay)
        << std::chrono::duration<double, std::milli>(c.sinceFrame).count() << " ms after";
  }
  // Before the first frame the last paint is the clock's epoch: a repaint is due at once.
  EXPECT_LT(historyRepaintDelay(Clock::time_point{}, Clock::now()).count(), 1);
}

// As the cases show, a different first value (row count), including the all-zero first upload,
// gives Define. A different third value gives Replace even when the column count drops to 0. An
// equal column count gives Nothing. Otherwise the new slots are listed as (start, count) spans
// with the number used. From 1022 to 1027 there are 5 new columns, at slots 1022 and 1023 and then
// 0 to 2. From 100 to 5000 there are 4900, more than a ring, so all 1024 slots are sent once,
// starting at write position 904.
TEST(HistoryUploadPlan, SendsOnlyWhatChanged) {
  const struct {
    const char* label;
    UploadedHistory uploaded;
    DisplayHistory now;
    HistoryUpload plan;
  } cases[] = {
      {"first frame defines the texture", {0, 0, 0}, {600, 5, 1, 5}, {Kind::Define, {}, 0}},
      {"new row count", {600, 5, 1}, {700, 5, 1, 5}, {Kind::Define, {}, 0}},
      {"rebuilt picture", {600, 5, 1}, {600, 5, 2, 5}, {Kind::Replace, {}, 0}},
      {"cleared history", {600, 900, 1}, {600, 0, 2, 0}, {Kind::Replace, {}, 0}},
      {"nothing new", {600, 5, 1}, {600, 5, 1, 5}, {Kind::Nothing, {}, 0}},
      {"three new columns", {600, 5, 1}, {600, 8, 1, 8}, {Kind::Columns, {{{5, 3}}}, 1}},
      {"new columns across the wrap",
       {600, 1022, 1},
       {600, 1027, 1, 3},
       {Kind::Columns, {{{1022, 2}, {0, 3}}}, 2}},
      {"new columns ending the ring",
       {600, 1020, 1},
       {600, 1024, 1, 0},
       {Kind::Columns, {{{1020, 4}}}, 1}},
      {"more than a ring of new columns uploads each slot once",
       {600, 100, 1},
       {600, 5000, 1, 904},
       {Kind::Columns, {{{904, 120}, {0, 904}}}, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(planHistoryUpload(c.uploaded, c.now, columns), c.plan) << c.label;
  }
}

// A tiled size that differs from the current size always gives RetileAndRender, even when nothing
// is dirty and the colours match; `{0, 0}` counts as differing. Otherwise a dirty flag or changed
// colours give Render, and only the fully unchanged case gives Nothing.
TEST(OverlayWorkPlan, RetilesOnlyForANewSize) {
  // Each colour is 0xRRGGBB. `light` is always the current set, so only `rendered` decides whether
  // the colours changed.
  const CanvasColors light{0xF8FAFA, 0x19363C, 0x9C5A17};
  const CanvasColors dark{0x202020, 0xE0E0E0, 0x3070C0};
  const OverlaySize size{1500, 700};
  const struct {
    const char* label;
    bool dirty;
    OverlaySize tiled;
    CanvasColors rendered;
    OverlayWork work;
  } cases[] = {
      {"clean, same size and colours", false, size, light, OverlayWork::Nothing},
      {"marked dirty", true, size, light, OverlayWork::Render},
      {"colours changed", false, size, dark, OverlayWork::Render},
      {"resized", false, {1400, 700}, light, OverlayWork::RetileAndRender},
      {"resized and dirty", true, {1500, 600}, light, OverlayWork::RetileAndRender},
      {"never tiled", true, {0, 0}, light, OverlayWork::RetileAndRender},
  };
  for (const auto& c : cases) {
    // The arguments are, in order: dirty, current size, tiled size, current colours and last
    // rendered colours.
    EXPECT_EQ(planOverlayWork(c.dirty, size, c.tiled, light, c.rendered), c.work) << c.label;
  }
}

// Each rect reads (x, y, width, height, texture width, texture height). Tiles are at most `limit`
// on a side, and in every case the texture side is the next power of two at or above the tile
// side. For example, 1500 wide with limit 1024 splits into 1024 + 476, and 476 rounds up to a 512
// texture while 700 rounds up to 1024. A zero width or a zero limit yields no tiles.
TEST(OverlayTileLayout, CoversTheOverlayWithinTheTextureLimit) {
  const struct {
    const char* label;
    int width;
    int height;
    int limit;
    std::vector<OverlayTileRect> tiles;
  } cases[] = {
      {"wider than the limit",
       1500,
       700,
       1024,
       {{0, 0, 1024, 700, 1024, 1024}, {1024, 0, 476, 700, 512, 1024}}},
      {"exactly the limit", 1024, 1024, 1024, {{0, 0, 1024, 1024, 1024, 1024}}},
      {"rows top to bottom, left to right within a row",
       300,
       300,
       256,
       {{0, 0, 256, 256, 256, 256},
        {256, 0, 44, 256, 64, 256},
        {0, 256, 256, 44, 256, 64},
        {256, 256, 44, 44, 64, 64}}},
      {"one pixel", 1, 1, 16384, {{0, 0, 1, 1, 1, 1}}},
      {"empty", 0, 700, 1024, {}},
      {"no limit reported", 1500, 700, 0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(overlayTileLayout(c.width, c.height, c.limit), c.tiles) << c.label;
  }
}

// The result is the logical size times the scale, rounded to the nearest integer with halves going
// up: 3 * 1.5 = 4.5 becomes 5, and 5 * 1.25 = 6.25 becomes 6.
TEST(PhysicalPixels, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(physicalPixels(700, 1.0), 700);
  EXPECT_EQ(physicalPixels(700, 2.0), 1400);
  EXPECT_EQ(physicalPixels(3, 1.5), 5);   // 4.5
  EXPECT_EQ(physicalPixels(5, 1.25), 6);  // 6.25
}

// The words are copied with memcpy, so their in-memory byte order is the host's. The expected
// bytes follow from the word's value: 0x80402010 has A 0x80, R 0x40, G 0x20, B 0x10, which gives
// 40 20 10 80.
TEST(OverlayPixels, NativeArgbWordsBecomeRgbaBytes) {
  // Two pixels and two bytes of row padding per row.
  const std::uint32_t argb[] = {0x80402010, 0xFF0000FF};
  // The buffer is prefilled with 0xEE so the expected rows can show that the two padding bytes
  // after each 8 bytes of pixels are left untouched.
  std::vector<unsigned char> image(2 * 10, 0xEE);
  for (int row = 0; row < 2; ++row) std::memcpy(image.data() + row * 10, argb, sizeof argb);
  // The arguments are buffer, width 2, height 2 and stride 10 bytes. The stride is what lets the
  // conversion skip the padding.
  argbToRgbaBytes(image.data(), 2, 2, 10);
  const std::vector<unsigned char> row = {0x40, 0x20, 0x10, 0x80, 0x00,
                                          0x00, 0xFF, 0xFF, 0xEE, 0xEE};
  EXPECT_EQ(std::vector<unsigned char>(image.begin(), image.begin() + 10), row);
  EXPECT_EQ(std::vector<unsigned char>(image.begin() + 10, image.end()), row);
}

}  // namespace
}  // namespace kestrune
