/*
 * Runs the ranking's parts on one slot in the order the search uses them: it gathers the
 * survivors, scores them, keeps the chosen ones, and then sorts the kept indices by descending
 * choice key.
 */
#include "ranked_choice.h"

#include <algorithm>

namespace kestrune {

std::vector<uint16_t> rankedChoice(keyloom_slot& slot, float best, int32_t strong,
                                   double timeScale) {
  keyloom_wfst_beams& beams = slot.search.beams;
  std::vector<uint16_t> survivors(KL_WFST_CANDIDATES);
  std::vector<uint64_t> keys(KL_WFST_CANDIDATES);
  // Each buffer is sized for every candidate, then cut to the count the call reports writing.
  survivors.resize(kl_wfst_survivors(&slot, best, strong, survivors.data(), keys.data()));
  const auto count = static_cast<uint32_t>(survivors.size());
  kl_wfst_choice_scores(timeScale, &slot, survivors.data(), count);
  keys.resize(kl_wfst_keep_chosen(&beams, best, survivors.data(), count, keys.data()));
  std::vector<uint16_t> chosen;
  // Kept keys are narrowed to 16 bits so they serve as the indices that the sort compares.
  for (uint64_t key : keys) chosen.push_back(static_cast<uint16_t>(key));
  std::sort(chosen.begin(), chosen.end(), [&](uint16_t a, uint16_t b) {
    return kl_wfst_choice_key(&beams, a) > kl_wfst_choice_key(&beams, b);
  });
  return chosen;
}

}  // namespace kestrune
