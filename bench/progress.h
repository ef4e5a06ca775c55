// SPDX-License-Identifier: GPL-2.0-or-later
// The benchmark's terminal for the status line (bench/tty.cpp).
#ifndef CHIPBURN_BENCH_PROGRESS_H
#define CHIPBURN_BENCH_PROGRESS_H

// Standard output becomes a terminal on fd (a pseudo-terminal's slave),
// 80 columns wide; -1: no terminal again.
void tty_attach(int fd);
unsigned long tty_lost(void);    // updates not written whole since attach
unsigned long tty_updates(void); // status lines written since attach

#endif
