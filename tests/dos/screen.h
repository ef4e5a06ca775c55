// SPDX-License-Identifier: GPL-2.0-or-later
// The text on a screenshot of DOSBox's text mode (80 x 25 cells of 8 x 16
// pixels), read cell by cell against the glyphs of DOSBox's own font,
// learnt from a screenshot of known text.
#ifndef CHIPBURN_TEST_SCREEN_H
#define CHIPBURN_TEST_SCREEN_H

#include "xsession.h"

#include <map>
#include <string>
#include <vector>

namespace screen {

enum { COLS = 80, ROWS = 25, CELL_W = 8, CELL_H = 16 };

// Glyph (one byte a pixel row, foreground bits set) -> character.
using font = std::map<std::string, char>;

// The colour of most pixels, as 0xRRGGBB.
unsigned background(const xs::image &img);

// Learns the glyphs of the characters of lines[r], written from the start
// of text row r, from img. False, with *err, when the image is not a text
// screen or two characters look alike.
bool learn(const xs::image &img, const std::vector<std::string> &lines, font *f,
           std::string *err);

// The 25 rows of text, blanks at their ends dropped. A cell under the
// cursor reads as the character beneath it; a cell that matches no glyph
// reads as '?'.
std::vector<std::string> text(const xs::image &img, const font &f);

} // namespace screen

#endif
