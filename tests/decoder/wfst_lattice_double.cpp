#include "wfst_lattice_double.h"

std::vector<LatticeCall> &latticeCalls()
{
    static std::vector<LatticeCall> calls;
    return calls;
}

/* A forced commit takes every pending character out of the chains. */
void kl_wfst_lattice_update(keyloom_decoder *, keyloom_slot *slot, int32_t how)
{
    keyloom_wfst_beams &beams = slot->search.beams;
    latticeCalls().push_back({LatticeCall::Update, how, beams.count});
    for (uint32_t i = 0; i < beams.count; i++)
        beams.hypotheses[beams.current][i].symbol_chain = 0;
    kl_wfst_collect(&slot->search, 0, 0);
}

/* A single hypothesis agrees with itself on everything: its whole history settles. */
void kl_wfst_check_convergence(keyloom_decoder *, keyloom_slot *slot)
{
    keyloom_wfst_beams &beams = slot->search.beams;
    latticeCalls().push_back({LatticeCall::Convergence, KL_LATTICE_NORMAL, beams.count});
    if (beams.count != 1)
        return;
    beams.hypotheses[beams.current][0].element_chain = 0;
    beams.hypotheses[beams.current][0].symbol_chain = 0;
    kl_wfst_collect(&slot->search, 0, 0);
}
