/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The bridge's protocol: what chipburn on the PC and the firmware of an
 * ATmega328P board (an Arduino Nano or Uno) in the parallel port's place
 * say to each other over the board's serial port, 115200 baud, 8N1.
 * Plain C, shared by the firmware (avr-gcc) and the host side (g++).
 *
 * The PC sends the values it would write to a parallel port's registers;
 * the firmware applies them to its pins (with the port's own inversions)
 * and does all the timing: every wait is a command of its own, counted in
 * the board's CPU cycles, and the PC only streams commands ahead of it.
 *
 * Time. The firmware keeps a deadline: the earliest cycle at which its
 * next access (DATA, DATA_IN, CONTROL, READ or the first edge of a PULSE)
 * may happen. Each access sets it to the cycle just after the access; each
 * WAIT adds its cycles to it. So a WAIT of n after an access means "the
 * next access at least n cycles after this one", and the time the firmware
 * spends reading the next command from the serial line overlaps the wait.
 *
 * Flow control. The firmware's receive buffer holds HELLO's `room` bytes;
 * the PC never has more than that sent and not yet consumed. It learns how
 * far the firmware got from the replies to its SYNCs: a SYNC is answered
 * once everything sent before it has run. Replies come in the order of the
 * commands that ask for them.
 *
 * Replies (firmware to PC), each a frame that starts with its type:
 *   R_HELLO 'c' 'b' version room(2) clock_khz(2)    8 bytes, at start-up
 *                                                  and for each HELLO
 *   R_SYNC seq                                     for each SYNC
 *   R_DATA n byte[n]                               the bytes READ read,
 *                                                  one frame per READ
 *                                                  outside a template,
 *                                                  one per REPLAY within
 *   R_FAULT code byte                              once, then silence
 * Numbers of two or three bytes are little-endian. */
#ifndef CHIPBURN_BRIDGE_PROTOCOL_H
#define CHIPBURN_BRIDGE_PROTOCOL_H

/* The protocol's version: HELLO says it, and the PC drives nothing for a
 * firmware of another version. Raise it with every change of this file
 * that changes a byte on the line. */
enum { BR_VERSION = 1 };

/* (Numbers that need more than 16 bits are macros: an enum is an int,
 * and the AVR's int has 16 bits.) */
#define BR_BAUD 115200UL

/* Commands (PC to firmware): the code, then its operands. */
enum br_command {
    BR_NOP = 0x00,      /* nothing */
    BR_HELLO = 0x01,    /* answer with R_HELLO again */
    BR_DATA = 0x10,     /* value: the data register */
    BR_DATA_IN = 0x11,  /* templates only: the data register takes the
                           next byte sent after the REPLAY */
    BR_CONTROL = 0x12,  /* value: the control register */
    BR_WAIT = 0x13,     /* cycles(3): add them to the deadline */
    BR_PULSE = 0x14,    /* a, b, cycles(3): the control register to a, and
                           exactly `cycles` later to b (see BR_PULSE_*) */
    BR_READ = 0x15,     /* read the data register (its lines must be
                           inputs: control bit 5) */
    BR_SYNC = 0x16,     /* seq: answer R_SYNC seq once all before has run,
                           the waits after the last access included */
    BR_TEMPLATE = 0x17, /* length, then that many bytes of commands: one
                           byte's sequence, kept for REPLAY. Only DATA,
                           DATA_IN, CONTROL, WAIT, PULSE and READ */
    BR_REPLAY = 0x18    /* count: run the template count times (1..255);
                           the DATA_IN bytes of every run follow, in order;
                           its reads come back in one R_DATA frame */
};

/* The lines from start-up until the first command: a PC's port as its
 * BIOS leaves it (control 0x0C: Init high, SelectIn active; data 0x00
 * driven). */
enum {
    BR_POWER_ON_CONTROL = 0x0C,
    BR_POWER_ON_DATA = 0x00
};

/* Control register bit 5: the data lines are inputs (READ reads what
 * drives them); with it clear the data register drives them. */
enum { BR_CONTROL_INPUT = 0x20 };

/* Replies (firmware to PC): the first byte of each frame. */
enum br_reply {
    BR_R_HELLO = 'H',
    BR_R_SYNC = 'S',
    BR_R_DATA = 'D',
    BR_R_FAULT = 'F'
};

/* What R_HELLO holds after its type. */
enum {
    BR_HELLO_MAGIC0 = 'c',
    BR_HELLO_MAGIC1 = 'b',
    BR_HELLO_SIZE = 8 /* the whole frame */
};

/* Why the firmware stopped (R_FAULT code; the byte after it is the
 * command byte concerned, or 0). After a fault it runs nothing more and
 * answers nothing until the board is reset (opening the port does). */
enum br_fault {
    BR_F_OVERRUN = 1,  /* the serial line lost a byte (its data overrun) */
    BR_F_FRAMING = 2,  /* a byte with a bad stop bit */
    BR_F_FULL = 3,     /* more bytes than the receive buffer's room */
    BR_F_COMMAND = 4,  /* no such command */
    BR_F_TEMPLATE = 5, /* a template too long, or with another command */
    BR_F_REPLAY = 6,   /* REPLAY without a template, of 0 runs, or with
                          more than 255 bytes to read */
    BR_F_PULSE = 7     /* a pulse that changes the data lines' direction,
                          or shorter than BR_PULSE_MIN */
};

/* The CPU's cycles a second the firmware is built for (HELLO says the
 * board's own, in kHz). */
#define BR_CLOCK_HZ 16000000UL
/* Cycles in one WAIT or PULSE, at most (three bytes). */
#define BR_CYCLES_MAX 0xFFFFFFUL

enum {
    /* Receive buffer: R_HELLO's room is this less one. */
    BR_RX_BUFFER = 256,
    /* A template's commands, at most (the bytes after its length). */
    BR_TEMPLATE_MAX = 64,
    /* A PULSE of BR_PULSE_MIN to BR_PULSE_EXACT cycles is exact to the
     * cycle, with interrupts off. At 115200 baud a byte takes 1389 cycles
     * and the receiver holds two besides the one it is receiving, so no
     * byte is lost in 2400 cycles (150 us) without interrupts. A longer
     * pulse (the 10 ms erase pulse) keeps interrupts on: it lasts at least
     * its cycles, and at most the interrupts that may run at its end more
     * (256 cycles, 16 us). */
    BR_PULSE_MIN = 10,
    BR_PULSE_EXACT = 2400
};

#endif
