// SPDX-License-Identifier: GPL-2.0-or-later
#include "screen.h"

#include <unordered_map>

namespace screen {

namespace {

// The text-mode cursor of DOSBox: pixel rows 13 and 14 of its cell lit in
// the foreground colour, on and off as it blinks.
const int CURSOR_ROWS[] = { 13, 14 };

unsigned pixel(const xs::image &img, int x, int y)
{
    const unsigned char *p = &img.rgb[((size_t)y * (size_t)img.w + (size_t)x) * 3];
    return (unsigned)p[0] << 16 | (unsigned)p[1] << 8 | p[2];
}

std::string glyph(const xs::image &img, unsigned bg, int row, int col)
{
    std::string g(CELL_H, '\0');
    for (int y = 0; y < CELL_H; y++) {
        unsigned char bits = 0;
        for (int x = 0; x < CELL_W; x++) {
            if (pixel(img, col * CELL_W + x, row * CELL_H + y) != bg)
                bits |= (unsigned char)(0x80 >> x);
        }
        g[(size_t)y] = (char)bits;
    }
    return g;
}

bool is_text_screen(const xs::image &img)
{
    return img.w == COLS * CELL_W && img.h == ROWS * CELL_H &&
           img.rgb.size() == (size_t)img.w * (size_t)img.h * 3;
}

// g with the cursor's rows cleared, or "" when the cursor is not in it.
std::string without_cursor(std::string g)
{
    for (int r : CURSOR_ROWS) {
        if ((unsigned char)g[(size_t)r] != 0xFF)
            return "";
        g[(size_t)r] = 0;
    }
    return g;
}

// Whether glyph g, its cursor rows left out, is bare.
bool same_but_cursor(std::string g, const std::string &bare)
{
    for (int r : CURSOR_ROWS)
        g[(size_t)r] = 0;
    return g == bare;
}

} // namespace

unsigned background(const xs::image &img)
{
    std::unordered_map<unsigned, size_t> count;
    unsigned best = 0;
    size_t most = 0;
    for (int y = 0; y < img.h; y += 2) {
        for (int x = 0; x < img.w; x += 2) {
            unsigned c = pixel(img, x, y);
            if (++count[c] > most) {
                most = count[c];
                best = c;
            }
        }
    }
    return best;
}

bool learn(const xs::image &img, const std::vector<std::string> &lines, font *f,
           std::string *err)
{
    if (!is_text_screen(img)) {
        *err = "not an 80 x 25 text screen of 8 x 16 cells: " + std::to_string(img.w) +
               " x " + std::to_string(img.h);
        return false;
    }
    unsigned bg = background(img);
    f->clear();
    (*f)[std::string(CELL_H, '\0')] = ' ';
    for (size_t r = 0; r < lines.size() && r < ROWS; r++) {
        for (size_t c = 0; c < lines[r].size() && c < COLS; c++) {
            std::string g = glyph(img, bg, (int)r, (int)c);
            auto known = f->find(g);
            if (known != f->end()) {
                *err = std::string("'") + lines[r][c] + "' looks like '" + known->second + "'";
                return false;
            }
            (*f)[g] = lines[r][c];
        }
    }
    return true;
}

std::vector<std::string> text(const xs::image &img, const font &f)
{
    std::vector<std::string> rows;
    if (!is_text_screen(img))
        return rows;
    unsigned bg = background(img);
    for (int r = 0; r < ROWS; r++) {
        std::string line;
        for (int c = 0; c < COLS; c++) {
            std::string g = glyph(img, bg, r, c);
            auto hit = f.find(g);
            if (hit == f.end()) {
                // Under the cursor: the glyph whose other rows match, a
                // blank before any other (an underscore differs from a
                // blank only in the cursor's rows).
                std::string bare = without_cursor(g);
                hit = f.end();
                if (!bare.empty()) {
                    for (auto it = f.begin(); it != f.end(); ++it) {
                        if (same_but_cursor(it->first, bare)) {
                            if (hit == f.end() || it->second == ' ')
                                hit = it;
                        }
                    }
                }
            }
            line += hit == f.end() ? '?' : hit->second;
        }
        line.erase(line.find_last_not_of(' ') + 1);
        rows.push_back(line);
    }
    return rows;
}

} // namespace screen
