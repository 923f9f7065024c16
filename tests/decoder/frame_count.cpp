#include "keyloom_internal.h"

// K(n) for the tests that link single stages on a decoder record set up by hand. Weak, so that
// the decoder's own definition is used wherever the decoder is linked in.
__attribute__((weak)) int32_t kl_frames(const keyloom_decoder *decoder, double nominal_frames)
{
    int32_t k = static_cast<int32_t>(nominal_frames / decoder->time_scale + 0.5);
    return k < 1 ? 1 : k;
}
