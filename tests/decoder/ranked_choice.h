/*
 * The ranking's choice among a frame's candidates, in its order of choice, put together from the
 * ranking's parts the way the search uses them.
 */
#ifndef RANKED_CHOICE_H
#define RANKED_CHOICE_H

#include <cstdint>
#include <vector>

#include "keyloom_internal.h"

namespace kestrune {

/* The survivors the ranking keeps, by descending choice key; leaves the choice scores in the
 * slot's rank_scores. */
std::vector<uint16_t> rankedChoice(keyloom_slot& slot, float best, int32_t strong,
                                   double timeScale);

}  // namespace kestrune

#endif
