// SPDX-License-Identifier: GPL-2.0-or-later
// What an operation or a platform call found, by name: every call of the
// core and of the platform that can fail returns one of these, and the
// front end turns it into its own text and exit status (the core and the
// platform never print and never exit). CB_OK is 0, so a result can be
// tested for non-zero.
#ifndef CHIPBURN_RESULT_H
#define CHIPBURN_RESULT_H

enum cb_result {
    CB_OK = 0,        // done
    CB_DIFFER,        // a verify or blank check found bytes that differ
    CB_STOPPED,       // the progress callback asked to stop: the operation
                      // made its usual ending and did no more bytes
    CB_NO_CHIP,       // the signature reads FF FF FF: an empty socket
    CB_UNKNOWN_CHIP,  // a signature that no part of the table has
    CB_OTHER_PART,    // a part of the table, but not the one chosen
    CB_BAD_ARG,       // an argument the call does not take (lock bit 3)
    CB_PORT_MISSING,  // no such port (struct port_error says why)
    CB_PORT_BUSY,     // another program or driver holds the port
    CB_PORT_NOT_PORT, // the file named is no parallel port
    CB_PORT_DENIED,   // the port is there but cannot be had (its errno)
    CB_PORT_IO,       // accesses to the port failed (struct port_fault)
    CB_FILE,          // a file could not be opened, read or written
    CB_SIGNAL         // a stop signal came while the call waited
};

#endif
