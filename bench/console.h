// SPDX-License-Identifier: GPL-2.0-or-later
// The benchmark's quiet console (it also supplies the platform's console
// functions): what the operations printed since the last clear.
#ifndef CHIPBURN_BENCH_CONSOLE_H
#define CHIPBURN_BENCH_CONSOLE_H

const char *con_output(void);
void con_output_clear(void);

#endif
