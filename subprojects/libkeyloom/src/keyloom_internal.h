/*
 * Records and cross-file functions of the keyloom stages, grouped by the source file that owns
 * them. Types come before the records that embed them: the channel slot embeds the per-channel
 * state of every stage, and the decoder handle owns the slots.
 */
#ifndef KEYLOOM_INTERNAL_H
#define KEYLOOM_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "keyloom.h"

/* ---- signal.cpp: sliding-window filters ---- */

/* ---- statistics.cpp: timing statistics and speed ---- */

/* ---- wfst_graph.cpp: the Morse code graph ---- */

/* ---- wfst_durations.cpp: element duration model ---- */

/* ---- wfst_history.cpp: event history store ---- */

/* ---- wfst_rank.cpp: candidate ranking ---- */

/* ---- wfst_step.cpp: beam search step ---- */

/* ---- wfst_lattice.cpp: convergence, lattice and preview ---- */

/* ---- wfst_decode.cpp: search lifecycle, acquisition replay and flush ---- */

/* ---- message.cpp: character lists ---- */

/* ---- word.cpp: word model, word decoding and lattice rescoring ---- */

/* ---- signal.cpp: channel slot and signal tracking ---- */

/* ---- band.cpp, parallel.cpp: band processing and channel selection ---- */

/* ---- frontend.cpp: analysis front end ---- */

/* ---- decoder.cpp: the decoder handle, sample input and queries ---- */

#endif
