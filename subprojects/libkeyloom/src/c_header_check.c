/* Compiled as C99 only to prove that the public header is C-compatible. */
#include "keyloom.h"

size_t kl_c_header_check_size(void)
{
    return sizeof(keyloom_channel) + sizeof(keyloom_character);
}
