#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include "keyloom_internal.h"

namespace kestrune {
namespace {

// Windows of the channel filters at the default hop and at the shortest (5 ms) hop, plus the
// degenerate single-value window.
const int32_t kWindows[] = {11, 51, 71, 141, 17, 9, 111, 23, 108, 151, 300, 36, 19, 236, 1};

const float kNan = std::numeric_limits<float>::quiet_NaN();

// Brute-force running extreme: the window starts filled with copies of its first value and
// NaN values are ignored unless the whole window is NaN.
class ReferenceExtreme {
 public:
  ReferenceExtreme(int32_t window, bool wantMax) : window_(window), wantMax_(wantMax) {}

  float push(float x) {
    if (values_.empty())
      values_.assign(window_, x);
    else {
      values_.pop_front();
      values_.push_back(x);
    }
    float e = kNan;
    for (float v : values_) e = wantMax_ ? std::fmax(e, v) : std::fmin(e, v);
    return e;
  }

 private:
  int32_t window_;
  bool wantMax_;
  std::deque<float> values_;
};

// Brute-force moving average; values not yet pushed count as 0.
class ReferenceAverage {
 public:
  explicit ReferenceAverage(int32_t window) : values_(window, 0.0f) {}

  double push(float x) {
    values_.pop_front();
    values_.push_back(x);
    double sum = 0.0;
    for (float v : values_) sum += v;
    return sum / static_cast<double>(values_.size());
  }

  // The largest magnitude in the window, the scale of the rounding error of a float mean.
  double scale() const {
    double m = 1e-30;
    for (float v : values_) m = std::max(m, static_cast<double>(std::fabs(v)));
    return m;
  }

  bool allFinite() const {
    return std::all_of(values_.begin(), values_.end(), [](float v) { return std::isfinite(v); });
  }

 private:
  std::deque<float> values_;
};

// A filter with exactly the value slots its window needs, so that a push outside them shows
// under the address sanitizer.
struct OwnedFilter {
  explicit OwnedFilter(int32_t window) : values(static_cast<size_t>(kl_filter_values(window))) {
    kl_filter_init(&filter, values.data(), window);
  }

  std::vector<float> values;
  keyloom_filter filter{};
};

std::vector<float> randomStream(std::mt19937& random, size_t length) {
  // Mixed signs exercise both comparison paths; runs of repeated values exercise ties.
  std::uniform_real_distribution<float> value(-40.0f, 120.0f);
  std::uniform_int_distribution<int> repeat(0, 9);
  std::vector<float> stream;
  while (stream.size() < length) {
    float v = value(random);
    int copies = repeat(random) == 0 ? 5 : 1;
    for (int i = 0; i < copies && stream.size() < length; i++) stream.push_back(v);
  }
  return stream;
}

void expectSameFloat(float got, float want) {
  if (std::isnan(want))
    EXPECT_TRUE(std::isnan(got)) << "got " << got;
  else
    EXPECT_EQ(got, want);
}

TEST(Filter, ExtremeMatchesBruteForceOnRandomStreams) {
  std::mt19937 random(1301);
  for (int32_t window : kWindows) {
    for (int wantMax = 0; wantMax < 2; wantMax++) {
      SCOPED_TRACE(testing::Message() << "window " << window << (wantMax ? " max" : " min"));
      std::vector<float> stream = randomStream(random, 5 * window + 97);
      OwnedFilter owned(window);
      keyloom_filter& filter = owned.filter;
      ReferenceExtreme reference(window, wantMax != 0);
      for (size_t i = 0; i < stream.size(); i++) {
        float want = reference.push(stream[i]);
        float got = kl_extreme(&filter, stream[i], wantMax);
        ASSERT_EQ(got, want) << "at push " << i;
      }
    }
  }
}

TEST(Filter, AverageMatchesBruteForceOnRandomStreams) {
  std::mt19937 random(1302);
  for (int32_t window : kWindows) {
    SCOPED_TRACE(testing::Message() << "window " << window);
    std::vector<float> stream = randomStream(random, 5 * window + 97);
    OwnedFilter owned(window);
    keyloom_filter& filter = owned.filter;
    ReferenceAverage reference(window);
    for (size_t i = 0; i < stream.size(); i++) {
      double want = reference.push(stream[i]);
      float got = kl_average(&filter, stream[i]);
      ASSERT_NEAR(got, want, 4e-6 * reference.scale()) << "at push " << i;
    }
  }
}

TEST(Filter, ExtremeIgnoresNonNumbers) {
  // A NaN among the values never shows; a window of nothing but NaN gives NaN until a number
  // arrives.
  std::mt19937 random(1303);
  for (int32_t window : {1, 9, 71, 300}) {
    for (int wantMax = 0; wantMax < 2; wantMax++) {
      SCOPED_TRACE(testing::Message() << "window " << window << (wantMax ? " max" : " min"));
      std::vector<float> stream = randomStream(random, 4 * window + 50);
      stream[0] = kNan;
      stream[window / 2 + 3] = kNan;
      stream[2 * window + 1] = kNan;
      OwnedFilter owned(window);
      keyloom_filter& filter = owned.filter;
      ReferenceExtreme reference(window, wantMax != 0);
      for (size_t i = 0; i < stream.size(); i++) {
        SCOPED_TRACE(testing::Message() << "at push " << i);
        expectSameFloat(kl_extreme(&filter, stream[i], wantMax), reference.push(stream[i]));
      }
    }
  }
}

TEST(Filter, AverageRecoversOnceANonFiniteValueLeavesTheWindow) {
  // The mean is the true mean of the window at every push: not finite while the bad value is
  // inside, back on the reference from the push that moves it out. The bad value is placed at
  // every phase of the periodic rebuild of the sum.
  std::mt19937 random(1304);
  for (int32_t window : {1, 4, 71, 141}) {
    for (float bad : {kNan, std::numeric_limits<float>::infinity()}) {
      for (int32_t phase = 0; phase < std::min(window, 5); phase++) {
        SCOPED_TRACE(testing::Message()
                     << "window " << window << " bad " << bad << " phase " << phase);
        std::vector<float> stream = randomStream(random, 3 * window + 20);
        size_t badAt = static_cast<size_t>(window + phase);
        stream[badAt] = bad;
        OwnedFilter owned(window);
        keyloom_filter& filter = owned.filter;
        ReferenceAverage reference(window);
        for (size_t i = 0; i < stream.size(); i++) {
          double want = reference.push(stream[i]);
          float got = kl_average(&filter, stream[i]);
          if (reference.allFinite())
            ASSERT_NEAR(got, want, 4e-6 * reference.scale()) << "at push " << i;
          else
            ASSERT_FALSE(std::isfinite(got)) << "at push " << i;
        }
      }
    }
  }
}

struct FilterCase {
  const char* label;
  int32_t window;
  int kind;  // 1 maximum, 0 minimum, -1 average
  std::vector<float> input;
  std::vector<float> expected;
};

TEST(Filter, SmallWindows) {
  const FilterCase cases[] = {
      {"first value fills the window", 3, 1, {5, 1, 1, 1}, {5, 5, 5, 1}},
      {"minimum", 3, 0, {1, 5, 5, 5, 2}, {1, 1, 1, 5, 2}},
      {"negative maximum", 2, 1, {-3, -7, -1, -9, -8}, {-3, -3, -1, -1, -8}},
      {"average rises from zero", 4, -1, {4, 4, 4, 4, 0}, {1, 2, 3, 4, 3}},
      {"single maximum", 1, 1, {3, 9, 2, -4, 7}, {3, 9, 2, -4, 7}},
      {"single minimum", 1, 0, {3, 9, 2, -4, 7}, {3, 9, 2, -4, 7}},
      {"single average", 1, -1, {3, 9, 2, -4, 7}, {3, 9, 2, -4, 7}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.label);
    OwnedFilter owned(c.window);
    keyloom_filter& filter = owned.filter;
    for (size_t i = 0; i < c.input.size(); i++) {
      float got =
          c.kind < 0 ? kl_average(&filter, c.input[i]) : kl_extreme(&filter, c.input[i], c.kind);
      EXPECT_EQ(got, c.expected[i]) << "at push " << i;
    }
  }
}

TEST(Filter, LongAverageDoesNotDrift) {
  OwnedFilter owned(71);
  keyloom_filter& filter = owned.filter;
  float mean = 0.0f;
  for (int i = 0; i < 10000; i++) mean = kl_average(&filter, 0.1f);
  EXPECT_FLOAT_EQ(mean, 0.1f);
}

TEST(Filter, WindowsBeyondTheCapacityAreClampedWithinTheirValues) {
  // An extreme filter holds two blocks, an average one: past their bounds both act as the
  // longest window they hold, and neither writes beyond the values it asked for.
  struct ClampCase {
    int32_t window;
    int32_t held;
    int kind;  // 1 maximum, 0 minimum, -1 average
  };
  const ClampCase cases[] = {{KL_FILTER_CAPACITY / 2 + 1, KL_FILTER_CAPACITY / 2, 1},
                             {3 * KL_FILTER_CAPACITY, KL_FILTER_CAPACITY / 2, 0},
                             {3 * KL_FILTER_CAPACITY, KL_FILTER_CAPACITY, -1}};
  std::mt19937 random(1305);
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.window << " kind " << c.kind);
    std::vector<float> stream = randomStream(random, 3 * static_cast<size_t>(c.held) + 50);
    OwnedFilter owned(c.window);
    ReferenceExtreme extreme(c.held, c.kind == 1);
    ReferenceAverage average(c.held);
    for (size_t i = 0; i < stream.size(); i++) {
      if (c.kind < 0)
        ASSERT_NEAR(kl_average(&owned.filter, stream[i]), average.push(stream[i]),
                    4e-6 * average.scale());
      else
        ASSERT_EQ(kl_extreme(&owned.filter, stream[i], c.kind), extreme.push(stream[i]));
    }
  }
}

TEST(Filter, InitClearsAUsedFilter) {
  OwnedFilter owned(5);
  keyloom_filter& filter = owned.filter;
  for (float v : {9.0f, 8.0f, 7.0f}) kl_extreme(&filter, v, 1);
  kl_filter_init(&filter, owned.values.data(), 5);
  EXPECT_EQ(kl_extreme(&filter, 2.0f, 1), 2.0f);

  kl_filter_init(&filter, owned.values.data(), 5);
  for (float v : {9.0f, 8.0f, 7.0f}) kl_average(&filter, v);
  kl_filter_init(&filter, owned.values.data(), 5);
  EXPECT_EQ(kl_average(&filter, 5.0f), 1.0f);
}

}  // namespace
}  // namespace kestrune
