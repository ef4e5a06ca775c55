// SPDX-License-Identifier: GPL-2.0-or-later
// The AT89C2051 and its siblings in the same socket, the AT89C1051 and
// the AT89C4051, in their flash programming mode, as the datasheets give it.
//
// 1, 2 or 4 Kbytes of flash code memory, erased value 0xFF; two lock bits;
// three signature bytes. The programmer selects an operation with RST and the
// mode pins P3.3, P3.4, P3.5, P3.7 and moves through the memory with an
// internal address counter:
//
//   - RST rising from 0 V to VIH (5 V) resets the address counter to 000H.
//     Going on from 5 V to VPP (12 V) does not.
//   - Each pulse on XTAL1 (counted at its rising edge) advances the counter
//     by one; after the last address (3FFH, 7FFH, FFFH) it wraps to 000H.
//   - Mode table (P3.3 P3.4 P3.5 P3.7 as a 4-bit code):
//
//       code  operation           RST     PROG
//         0   read signature      5 V     high
//         3   read code data      5 V     high
//         7   write code data     12 V    pulse low 1..110 us
//         8   chip erase          12 V    pulse low 10 ms
//        15   write lock bit 1    12 V    pulse low 1..110 us
//        12   write lock bit 2    12 V    pulse low 1..110 us
//
//   - Read modes at 5 V drive P1 with the byte at the counter: the code
//     byte, or the signature at 000H..002H: 1EH (Atmel), then 11H
//     (89C1051), 21H (89C2051) or 41H (89C4051), then FFH.
//     The chip drives P1 only while the programmer's lines are inputs.
//   - A write-mode pulse on PROG at 12 V acts when PROG rises, with what the
//     pins held when it fell:
//       * write code data: new = old AND P1 (flash cells only go from 1 to
//         0); RDY/BSY (P3.1) shows busy for 1.2 ms after the pulse;
//       * chip erase: every byte 0xFF and both lock bits cleared;
//       * lock bits: set for good (until the next erase).
//   - Lock bit 1 set: no further programming of the code memory.
//     Lock bit 2 set: code reads are blocked as well. What a blocked read
//     returns is not in the datasheet; here it is 0xFF.
//
// Faults of the bench: an empty socket (nothing is driven, nothing is
// written) and stuck cells that always read the same value.
//
// This model is a deliberately independent oracle: it is written from the
// datasheet alone and uses neither the core's code and constants nor the
// adapter contract the tests read (tests/contract/adapter.txt), so that a
// fault copied into both of those still shows here.
#include "model.h"

#include <string.h>

const struct sim_part sim_parts[] = {
    { "AT89C1051", 1024, { 0x1E, 0x11, 0xFF } },
    { "AT89C2051", 2048, { 0x1E, 0x21, 0xFF } },
    { "AT89C4051", 4096, { 0x1E, 0x41, 0xFF } },
};

const int sim_nparts = sizeof sim_parts / sizeof sim_parts[0];

const struct sim_part *sim_default_part(void)
{
    return &sim_parts[1];
}

const struct sim_part *chip_part(struct bench *b)
{
    return b->chip.part ? b->chip.part : sim_default_part(); // before the first start
}

WORD chip_size(struct bench *b)
{
    return chip_part(b)->size;
}

int is_write_mode(BYTE code)
{
    return code == MODE_WRITE_CODE || code == MODE_ERASE || code == MODE_LOCK1 ||
           code == MODE_LOCK2;
}

int is_read_mode(BYTE code)
{
    return code == MODE_READ_SIG || code == MODE_READ_CODE;
}

int is_mode(BYTE code)
{
    return is_read_mode(code) || is_write_mode(code);
}

void chip_erase_all(struct bench *b)
{
    memset(b->chip.code, 0xFF, sizeof b->chip.code); // past the part's size too
    b->chip.lock = 0;
}

void chip_power_on(struct bench *b)
{
    b->chip.rst = 0;
    b->chip.mode = 0;
    b->chip.xtal1 = 0;
    b->chip.prog = 1;
    b->chip.addr = 0;
    b->chip.busy = 0;
    b->chip.busy_end = 0;
}

void chip_set_rst(struct bench *b, int volts)
{
    if (b->chip.rst == 0 && volts > 0)
        b->chip.addr = 0; // counter reset on RST rising from 0 V
    b->chip.rst = volts;
}

void chip_set_mode(struct bench *b, BYTE code)
{
    b->chip.mode = code & 0x0F;
}

void chip_set_xtal1(struct bench *b, int level)
{
    if (level && !b->chip.xtal1 && b->chip.rst > 0)
        b->chip.addr = (WORD)((b->chip.addr + 1) & (chip_size(b) - 1));
    b->chip.xtal1 = level;
}

static BYTE read_code(struct bench *b, WORD addr)
{
    if (b->chip.lock & LOCK_LB2)
        return 0xFF; // reads blocked
    for (int i = 0; i < b->chip.fault.nstuck; i++)
        if (b->chip.fault.stuck_addr[i] == addr)
            return b->chip.fault.stuck_value[i];
    return b->chip.code[addr];
}

int chip_drives(struct bench *b, BYTE *p1)
{
    if (b->chip.fault.absent || b->chip.rst != 5)
        return 0;
    if (b->chip.mode == MODE_READ_CODE) {
        *p1 = read_code(b, b->chip.addr);
        return 1;
    }
    if (b->chip.mode == MODE_READ_SIG) {
        *p1 = b->chip.addr < 3 ? chip_part(b)->sig[b->chip.addr] : 0xFF;
        return 1;
    }
    return 0;
}

// What the pulse that just ended does.
static struct chip_event pulse_done(struct bench *b)
{
    struct chip_event e = { ACT_NONE, b->chip.addr, 0, 0 };
    if (b->chip.fault.absent || b->chip.pulse_rst != 12)
        return e;
    switch (b->chip.pulse_mode) {
    case MODE_WRITE_CODE:
        if (b->chip.lock & LOCK_LB1)
            break; // programming disabled
        e.action = ACT_WRITE;
        e.old = b->chip.code[b->chip.addr];
        e.value = e.old & b->chip.pulse_data;
        b->chip.code[b->chip.addr] = e.value;
        b->chip.busy = 1;
        b->chip.busy_end = b->now + TK_1200US;
        break;
    case MODE_ERASE:
        e.action = ACT_ERASE;
        chip_erase_all(b);
        break;
    case MODE_LOCK1:
        e.action = ACT_LOCK;
        b->chip.lock |= LOCK_LB1;
        break;
    case MODE_LOCK2:
        e.action = ACT_LOCK;
        b->chip.lock |= LOCK_LB2;
        break;
    default:
        break;
    }
    if (e.action != ACT_NONE)
        b->chip.dirty = 1;
    return e;
}

struct chip_event chip_set_prog(struct bench *b, int level, BYTE p1)
{
    struct chip_event none = { ACT_NONE, b->chip.addr, 0, 0 };
    int was = b->chip.prog;
    b->chip.prog = level;
    if (was && !level) {
        b->chip.pulse_rst = b->chip.rst;
        b->chip.pulse_mode = b->chip.mode;
        b->chip.pulse_data = p1;
    }
    if (!was && level)
        return pulse_done(b);
    return none;
}

void chip_time(struct bench *b, TICKS now)
{
    if (b->chip.busy && now >= b->chip.busy_end)
        b->chip.busy = 0;
}
