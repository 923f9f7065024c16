/*
 * Stand-in for the convergence and lattice stage in tests of the event store and the search: it
 * records every call and settles history the way that stage does in its simplest cases, so the
 * store's escalation and the search's chains can be followed.
 */
#ifndef WFST_LATTICE_DOUBLE_H
#define WFST_LATTICE_DOUBLE_H

#include <cstdint>
#include <vector>

#include "keyloom_internal.h"

struct LatticeCall {
    enum Kind { Convergence, Update } kind;
    int32_t how;         /* KL_LATTICE_* for updates */
    uint32_t hypotheses; /* beam size when called */
};

/* How the stand-in settles history. */
enum class LatticeSettling {
    /* A single hypothesis settles its whole history; every update drops all characters. */
    WholeHistory,
    /* Convergence hands the element events that all hypotheses share to the timing model (not
     * while the search replays) and cuts them off; an update that must commit (forced or final)
     * takes the best hypothesis' characters and drops every character chain; a normal update
     * commits nothing. */
    CommonElements,
};

struct LatticeDouble {
    LatticeSettling settling = LatticeSettling::WholeHistory;
    bool onlyWhenSingle = false; /* CommonElements: settle only a beam of one hypothesis */
    std::vector<LatticeCall> calls;            /* oldest first */
    std::vector<keyloom_event> settledElements; /* CommonElements: in the order settled */
    std::vector<keyloom_event> committed;       /* CommonElements: committed characters */
};

LatticeDouble &latticeDouble();

/* Calls since the last clear, oldest first. */
std::vector<LatticeCall> &latticeCalls();

/* Forgets all calls and recorded history and settles from now on as given. */
void resetLatticeDouble(LatticeSettling settling);

#endif
