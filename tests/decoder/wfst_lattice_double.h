/*
 * Stand-in for the convergence and lattice stage in tests of the event store: it records every
 * call and frees history the way that stage does in its simplest case, so the store's escalation
 * can be followed.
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

/* Calls since the last clear, oldest first. */
std::vector<LatticeCall> &latticeCalls();

#endif
