// SPDX-License-Identifier: GPL-2.0-or-later
// Texts that more than one front end shows: why a port could not be had,
// the port's failures, why an Intel HEX file was refused, the warning of
// programming pulses that ran long, the power-up and power-down procedures.
#ifndef CHIPBURN_FRONT_TEXTS_H
#define CHIPBURN_FRONT_TEXTS_H

#include "../platform/port.h"
#include "../platform/types.h"

struct hex_fault;
struct part;

// Where a text goes: con_printf (the screen) or con_error.
typedef void (*say_fn)(const char *fmt, ...);

// "La Porta specificata non e' implementata.", through say.
void no_port(say_fn say);
// Why the port could not be opened (result and *e from session_port), on
// the error stream: the exit status that follows (255, or 128 + n after
// stop signal n), or 0 when the port is absent, which no_port then says.
int port_why(int result, const struct port_error *e);
// Why the port could not be opened (result and *e from session_port), on
// the error stream, and no_port through say where the port is absent.
// The exit status that follows: 255, or 128 + n after stop signal n.
int port_refused(int result, const struct port_error *e, say_fn say);
// One line on the error stream for n failed accesses of a port, the first
// in *f.
void port_failed(const struct port_fault *f);
// A step of giving the port back that failed, on the error stream.
void port_release_failed(const struct port_fault *f);
// Where and why an Intel HEX file was refused, after the error text.
void hex_fault_line(const struct hex_fault *f, WORD size, say_fn say);
// After programming: a warning when n pulses were too long.
void show_long_pulses(int n, say_fn say);

// What the operator does before the adapter is driven and after the last
// command: a title and its steps in order, the last followed by 0. Source
// texts (N_), each shown through _().
struct procedure {
    const char *title;
    const char *const *steps;
};
extern const struct procedure power_up;
extern const struct procedure power_down;

#endif
