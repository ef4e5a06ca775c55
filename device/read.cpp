// SPDX-License-Identifier: GPL-2.0-or-later
// xread, verify, blank, signature: the operations that only read the chip.
// No address is sent: the byte read after addr XTAL1 pulses since the read
// opening is the byte at addr.
#include "device.h"
#include "parts.h"
#include "steps.h"
#include "../timing/timing.h"

static void read_opening(struct programmer *pg, BYTE mode)
{
    reset(pg);
    set_function(pg, mode); // turns the lines to input already
    xdelay(&pg->port, T_10MS);
    enable_read(pg);
    xdelay(&pg->port, T_10MS);
}

// One address: settle, read the chip's byte. The caller uses it, then
// next_address moves the chip on.
static BYTE read_byte(struct programmer *pg)
{
    xdelay(&pg->port, T_100US);
    return pg->port.ops->read_data(&pg->port);
}

static void next_address(struct programmer *pg)
{
    pulse_XTAL1(pg, 100);
}

int xread(struct programmer *pg, BYTE *data)
{
    WORD size = pg->part->size;
    read_opening(pg, M_READ_CODE);
    BOOLEAN stopped = stop_asked(pg, STAGE_READ, 0, size);
    for (WORD addr = 0; addr < size && !stopped; addr++) {
        data[addr] = read_byte(pg);
        next_address(pg);
        stopped = stop_asked(pg, STAGE_READ, (WORD)(addr + 1), size);
    }
    xdelay(&pg->port, T_10MS);
    disable_read(pg);
    xdelay(&pg->port, T_10MS);
    return stopped ? CB_STOPPED : CB_OK;
}

int verify(struct programmer *pg, const BYTE *data, const struct verify_sink *vs)
{
    WORD size = pg->part->size;
    BOOLEAN flag = TRUE;
    read_opening(pg, M_READ_CODE);
    BOOLEAN stopped = stop_asked(pg, STAGE_VERIFY, 0, size);
    for (WORD addr = 0; addr < size && !stopped; addr++) {
        BYTE tmp = read_byte(pg);
        if (tmp != data[addr]) {
            // The chip waits at this address while the caller reports it.
            if (vs && vs->mismatch)
                vs->mismatch(vs->ctx, addr, tmp, data[addr]);
            flag = FALSE;
        }
        next_address(pg);
        stopped = stop_asked(pg, STAGE_VERIFY, (WORD)(addr + 1), size);
    }
    if (!flag && vs && vs->end)
        vs->end(vs->ctx);
    disable_read(pg);
    return stopped ? CB_STOPPED : flag ? CB_OK : CB_DIFFER;
}

int blank(struct programmer *pg)
{
    WORD size = pg->part->size;
    BOOLEAN flag = TRUE;
    read_opening(pg, M_READ_CODE);
    BOOLEAN stopped = stop_asked(pg, STAGE_BLANK, 0, size);
    for (WORD addr = 0; addr < size && !stopped; addr++) {
        if (read_byte(pg) != 0xFF)
            flag = FALSE;
        next_address(pg);
        stopped = stop_asked(pg, STAGE_BLANK, (WORD)(addr + 1), size);
    }
    disable_read(pg);
    return stopped ? CB_STOPPED : flag ? CB_OK : CB_DIFFER;
}

int signature(struct programmer *pg, BYTE *sig)
{
    struct port *p = &pg->port;
    read_opening(pg, M_READ_SIG);
    sig[0] = p->ops->read_data(p); // no settle wait before the first byte
    next_address(pg);
    sig[1] = read_byte(pg);
    next_address(pg);
    sig[2] = read_byte(pg);
    disable_read(pg);
    return CB_OK;
}
