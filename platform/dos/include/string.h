// SPDX-License-Identifier: GPL-2.0-or-later
// The string functions of the DOS runtime (platform/dos/libc.cpp).
#ifndef CHIPBURN_DOS_STRING_H
#define CHIPBURN_DOS_STRING_H

#include <stddef.h>

extern "C" {
size_t strlen(const char *s);
char *strcpy(char *dst, const char *src);
char *strpbrk(const char *s, const char *accept);
void *memcpy(void *dst, const void *src, size_t n);
void *memmove(void *dst, const void *src, size_t n);
void *memset(void *dst, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);
int strcmp(const char *a, const char *b);
}

#endif
