#include <gtest/gtest.h>

#include "keyloom.h"

TEST(Config, InitWritesDefaults)
{
    keyloom_config config;
    kl_config_init(&config);
    EXPECT_EQ(config.sample_rate, 48000u);
    EXPECT_EQ(config.fft_size, 0u);
    EXPECT_EQ(config.hop, 0u);
    EXPECT_EQ(config.low_hz, 200.0f);
    EXPECT_EQ(config.high_hz, 1200.0f);
    EXPECT_EQ(config.max_channels, 32u);
    EXPECT_EQ(config.wpm, 0.0f);
    kl_config_init(nullptr);
}
