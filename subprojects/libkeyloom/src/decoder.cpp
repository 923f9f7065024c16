#include "keyloom.h"
#include "keyloom_internal.h"

void kl_config_init(keyloom_config *config)
{
    if (!config)
        return;
    config->sample_rate = 48000;
    config->fft_size = 0;
    config->hop = 0;
    config->low_hz = 200.0f;
    config->high_hz = 1200.0f;
    config->max_channels = 32;
    config->wpm = 0.0f;
}
