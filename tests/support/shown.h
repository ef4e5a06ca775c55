// SPDX-License-Identifier: GPL-2.0-or-later
// The chip operations with the menu's view of their results, as P, V and J
// run them: P's line and progress line, V's paged list, J's lines. For
// tests that look at the screen and the port log of one operation.
#ifndef CHIPBURN_TEST_SHOWN_H
#define CHIPBURN_TEST_SHOWN_H

#include "../../device/device.h"
#include "../../device/parts.h"
#include "../../front/progress.h"
#include "../../menu/menu.h"

namespace shown {

// The default part's size: what the menu uses when no part is chosen.
inline WORD size()
{
    return default_part()->size;
}

inline int program(struct programmer *pg, const BYTE *image)
{
    struct program_view view;
    show_progress(&pg->progress, &view, &pg->port);
    int r = ::program(pg, image, PROGRAM_ALL);
    pg->progress.step = nullptr;
    return r;
}

inline int verify(struct programmer *pg, const BYTE *image)
{
    struct mismatch_list ml;
    struct verify_sink vs;
    show_mismatches(&vs, &ml);
    return ::verify(pg, image, &vs);
}

// J's lines of sig, and the sibling's line for the chosen part.
inline void signature_lines(const BYTE *sig)
{
    struct signature_lines words;
    signature_words(&words);
    show_signature(&words, sig);
}

inline void sibling(const BYTE *sig, const struct part *chosen)
{
    struct signature_lines words;
    signature_words(&words);
    show_sibling(&words, sig, chosen);
}

inline void signature(struct programmer *pg)
{
    BYTE sig[3];
    struct signature_lines words;
    signature_words(&words);
    ::signature(pg, sig);
    show_signature(&words, sig);
}

} // namespace shown

#endif
