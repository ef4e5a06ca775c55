// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge (doc/bridge.md) as a port of the programmer handle: the
// adapter on an ATmega328P board at the far end of a USB serial line,
// driven through bridge/host/link.h.
#ifndef CHIPBURN_LINUX_BRIDGE_H
#define CHIPBURN_LINUX_BRIDGE_H

struct port;
struct port_error;

// Opens the serial device of name ("serial:PATH", or a /dev/ttyUSB* or
// /dev/ttyACM* path: bridge/host/link.h's br_is_serial) into *p, waits
// for the firmware's hello: CB_OK, or why not (CB_PORT_*, *e saying more;
// p stays closed). name is kept, not copied: it names the port in faults
// until the close returns.
int bridge_open(struct port *p, const char *name, struct port_error *e);

#endif
