#pragma once

// How the programs lay out their code and data so that the start-up, up to
// the first frame, touches as few pages as it can. docs/performance.md
// ("Start-up layout") explains each technique once and how it was measured;
// each place that uses one says which in a line.

// Starts a page of its own: a large object written at start-up takes only
// the pages its own bytes need, and no small variable beside it makes a
// page dirty that the start-up would not otherwise touch.
#define KOVA_ON_ITS_OWN_PAGE alignas(4096)

// Kept out of its caller: the large locals of a rare path (a whole path, an
// ending's text) stay off the stack frame of a caller that every start-up
// passes through, so its frame stays in the pages the system set up.
#define KOVA_OUT_OF_LINE [[gnu::noinline]]

// Inlined into the per-cell loop of the encoder: the common step costs no
// call; the rare one stays out of line (KOVA_OUT_OF_LINE) so that the loop
// stays small.
#define KOVA_INLINE_IN_LOOP [[gnu::always_inline]] inline
