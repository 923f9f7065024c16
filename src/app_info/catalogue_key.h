#pragma once
// N_("text") marks an English text as a key of the "kestrune" translation catalogue without
// translating it: libraries below the window throw and return such texts, and the window
// translates them when it shows them. The catalogue extractor looks for _, N_ and wxTRANSLATE.
// The toolkit's translation header defines the same marker; either definition serves.
#ifndef N_
#define N_(text) text
#endif
