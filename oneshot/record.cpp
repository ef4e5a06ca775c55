// SPDX-License-Identifier: GPL-2.0-or-later
// --log FILE: the production record, one line of JSON a chip (JSON Lines),
// appended, and on disk before the next chip is asked for, so that a crash
// or a power cut loses no finished chip's line:
//   {"time":"2026-12-25T14:03:00+01:00","chip":1,"part":"AT89C2051",
//    "signature":"1E 21 FF","actions":[{"action":"erase","result":"ok"},...],
//    "image":"fw.hex","sum":"0xFC00","crc32":"0x8D26D017","serial":1000,
//    "ms":1893,"status":"ok"}
// "again": true marks a chip's steps run once more (r at the prompt);
// "status" is "ok", "failed" (with "exit", the exit status of the step that
// failed) or "stopped".
#include "run.h"
#include "../device/parts.h"
#include "../front/tbuf.h"
#include "../image/image.h"
#include "../platform/platform.h"

#include <string.h>

enum { LINE_MAX = 2048 };

static const char *result_name(int result)
{
    switch (result) {
    case CB_OK:
        return "ok";
    case CB_DIFFER:
        return "differ";
    case CB_STOPPED:
        return "stopped";
    case CB_NO_CHIP:
        return "no chip";
    case CB_UNKNOWN_CHIP:
        return "unknown chip";
    case CB_OTHER_PART:
        return "other part";
    case CB_FILE:
        return "file error";
    default:
        return "error";
    }
}

static void field(struct tbuf *b, const char *name)
{
    tb_str(b, ",\"");
    tb_str(b, name);
    tb_str(b, "\":");
}

static void hex_field(struct tbuf *b, const char *name, BIGINT v, int digits)
{
    field(b, name);
    tb_str(b, "\"0x");
    tb_hex(b, v, digits);
    tb_str(b, "\"");
}

static void action(struct tbuf *b, const struct note *n, BOOLEAN first)
{
    tb_str(b, first ? "{\"action\":" : ",{\"action\":");
    tb_json(b, n->action);
    field(b, "result");
    tb_json(b, result_name(n->result));
    if (strcmp(n->action, "program") == 0) {
        field(b, "written");
        tb_dec(b, n->count, 0);
        field(b, "skipped");
        tb_dec(b, n->skipped, 0);
    } else if (strcmp(n->action, "verify") == 0 && n->count) {
        field(b, "differ");
        tb_dec(b, n->count, 0);
        hex_field(b, "first", n->first, 4);
    } else if (strcmp(n->action, "lock") == 0) {
        field(b, "bit");
        tb_dec(b, n->count, 0);
    }
    tb_str(b, "}");
}

// Appends text to the log and puts it on disk.
static BOOLEAN append(const char *log, const char *text, WORD n)
{
    int h = file_append(log);
    if (h < 0)
        return FALSE;
    if (file_write(h, (const BYTE *)text, n) != n) {
        file_abort(h);
        return FALSE;
    }
    return file_commit(h) == 0 ? TRUE : FALSE;
}

BOOLEAN record_open(const struct run *r)
{
    return append(r->a->log, "", 0);
}

BOOLEAN record_chip(const struct run *r, int chip, BOOLEAN again, int status, BIGINT ms)
{
    char line[LINE_MAX];
    struct tbuf b;
    tb_start(&b, line, sizeof line);
    char when[TIME_TEXT];
    tb_str(&b, "{\"time\":");
    tb_json(&b, sys_time(when, sizeof when) == 0 ? when : "");
    field(&b, "chip");
    tb_dec(&b, (BIGINT)chip, 0);
    if (again)
        tb_str(&b, ",\"again\":true");
    field(&b, "part");
    tb_json(&b, r->s->pg->part->name);
    if (r->sig_read) {
        field(&b, "signature");
        tb_str(&b, "\"");
        for (int i = 0; i < 3; i++) {
            if (i)
                tb_str(&b, " ");
            tb_hex(&b, r->sig[i], 2);
        }
        tb_str(&b, "\"");
    }
    field(&b, "actions");
    tb_str(&b, "[");
    for (int i = 0; i < r->nnotes; i++)
        action(&b, &r->notes[i], i == 0 ? TRUE : FALSE);
    tb_str(&b, "]");
    const char *image = (r->a->actions & ACT_WRITE) ? r->a->wfile : r->a->cfile;
    if (image) {
        field(&b, "image");
        tb_json(&b, image);
    }
    if (r->summed) {
        WORD size = r->s->pg->part->size;
        hex_field(&b, "sum", sum16(r->summed, size), 4);
        hex_field(&b, "crc32", crc32(r->summed, size), 8);
    }
    if (r->a->serial) {
        field(&b, "serial");
        tb_dec(&b, r->serial, 0);
    }
    field(&b, "ms");
    tb_dec(&b, ms, 0);
    field(&b, "status");
    tb_json(&b, status == 0 ? "ok" : status == CHIP_STOPPED ? "stopped" : "failed");
    if (status > 0) {
        field(&b, "exit");
        tb_dec(&b, (BIGINT)status, 0);
    }
    tb_str(&b, "}\n");
    if (b.full)
        return FALSE; // never half a line
    return append(r->a->log, line, (WORD)b.len);
}
