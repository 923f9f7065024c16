/*
 * Stand-in for the convergence and lattice stage in tests of the beam search: convergence hands
 * the element events that all hypotheses share to the timing model and cuts them off, and a
 * commit records the best hypothesis' characters, so the search's chains can be followed.
 */
#ifndef WFST_LATTICE_STANDIN_H
#define WFST_LATTICE_STANDIN_H

#include <cstdint>
#include <vector>

#include "keyloom_internal.h"

struct LatticeCall {
  enum Kind { Convergence, Update } kind;
  int32_t how;         /* KL_LATTICE_* for updates */
  uint32_t hypotheses; /* beam size when called */
};

struct LatticeStandIn {
  /* Settle elements only when the beam holds one hypothesis. */
  bool onlyWhenSingle = false;
  std::vector<LatticeCall> calls;             /* oldest first */
  std::vector<keyloom_event> settledElements; /* in the order settled, replays included */
  std::vector<keyloom_event> committed;       /* characters of forced and final commits */
};

/* Recorded since the last reset. Convergence settles the shared elements (handing them to the
 * timing model unless the search replays) and then runs a normal update; a normal update commits
 * nothing; a forced or final one (outside acquisition mode) records the best hypothesis'
 * characters and drops every character chain. */
LatticeStandIn& latticeStandIn();
void resetLatticeStandIn();

#endif
