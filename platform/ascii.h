// SPDX-License-Identifier: GPL-2.0-or-later
// Letters of ASCII text, without the C library's locale: for names and
// answers that the program compares without regard to case.
#ifndef CHIPBURN_ASCII_H
#define CHIPBURN_ASCII_H

static inline char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

#endif
