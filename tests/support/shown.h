// SPDX-License-Identifier: GPL-2.0-or-later
// The chip operations with the menu's view of their results, as P, V and J
// run them: P's line and progress line, V's paged list, J's lines. For
// tests that look at the screen and the port log of one operation.
#ifndef CHIPBURN_TEST_SHOWN_H
#define CHIPBURN_TEST_SHOWN_H

#include "../../device/device.h"
#include "../../device/parts.h"
#include "../../menu/menu.h"
#include "../../menu/progress.h"

namespace shown {

// The default part's size: what the menu uses when no part is chosen.
inline WORD size()
{
    return default_part()->size;
}

inline int program(BYTE *c, const BYTE *image, BYTE *d, WORD n = size())
{
    struct progress bar;
    struct progress_sink ps;
    show_progress(&ps, &bar, n);
    return ::program(c, image, n, &ps, d);
}

inline BOOLEAN verify(BYTE *c, const BYTE *image, BYTE *d, WORD n = size())
{
    struct mismatch_list ml;
    struct verify_sink vs;
    show_mismatches(&vs, &ml);
    return ::verify(c, image, n, &vs, d);
}

inline void signature(BYTE *c, BYTE *d)
{
    BYTE sig[3];
    ::signature(c, sig, d);
    show_signature(sig);
}

} // namespace shown

#endif
