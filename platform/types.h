// SPDX-License-Identifier: GPL-2.0-or-later
// Shared integer types of chipburn. The same widths on Linux (x86-64) and on
// the 16-bit DOS build (g++ -m16, where int is still 32 bits).
#ifndef CHIPBURN_TYPES_H
#define CHIPBURN_TYPES_H

#include <stdint.h>

typedef uint8_t BYTE;     // unsigned 8-bit
typedef uint16_t WORD;    // unsigned 16-bit
typedef uint32_t BIGINT;  // unsigned 32-bit: tick counts, compared unsigned
typedef uint16_t BOOLEAN; // truth value: test for non-zero

#define FALSE ((BOOLEAN)0)
#define TRUE ((BOOLEAN)0xFFFF)

#endif
