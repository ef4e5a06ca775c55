// SPDX-License-Identifier: GPL-2.0-or-later
// What the two text formats, Intel HEX (ihex.cpp) and Motorola S-records
// (srec.cpp), share: their names, the shape of their first line, the
// reading of a file line by line into an image, and the writing of a
// record. Private to image/.
//
// Both are lines of one record each: a lead (':', or 'S' and the type
// digit), then hex digits for bytes, the last of them a checksum. Lines end
// in CR LF or LF; blank lines are skipped; the last line may lack its line
// end. A file is read up to its end record and never past HEX_MAX_FILE
// bytes.
#ifndef CHIPBURN_IMAGE_TEXT_H
#define CHIPBURN_IMAGE_TEXT_H

#include "image.h"

enum {
    REC_MAX = 5 + 255, // bytes of the longest record: Intel HEX with 255 data bytes
    TEXT_LINE_MAX = 1 + 2 * REC_MAX // its characters, without the line end
};

// Whether fname ends in one of the n endings (lower case, dot included), in
// any case.
BOOLEAN name_ends_in(const char *fname, const char *const *ends, int n);

// Whether the bytes at buf from `from` to n are an even number of at least
// min hex digits, then CR, LF or, when at_end, the end of the file: the
// first line's shape after its lead. The caller has checked the lead.
BOOLEAN digits_to_line_end(const BYTE *buf, WORD from, WORD n, BOOLEAN at_end, WORD min);

// The len characters at text as bytes, two hex digits (either case) each,
// into out (room for max); the count in *got. FALSE for an odd count, a
// character that is not a hex digit, or more than max bytes. out may be
// text itself, or lie before it: each byte lands before the digits still
// to be read.
BOOLEAN text_bytes(const BYTE *text, WORD len, BYTE *out, WORD max, WORD *got);

struct text_reader {
    BYTE *img;        // the image being built, copied to the buffer at the end
    WORD size;        // the part's: addresses from size on are refused
    struct hex_fault *fault;
    BIGINT line;      // the line being read, counted from 1
    BOOLEAN complete; // the file may end here (after an end record, or
                      // the S-records' count record that agrees)
    BOOLEAN stop;     // the end record was read: nothing more is
    BIGINT base;      // Intel HEX: from the last extended address record
    BIGINT records;   // S-records: the data records read so far
};

struct text_format {
    // The record on one line of len characters (its line end left out,
    // len > 0), which it may overwrite (its bytes decoded in place).
    // complete is FALSE when it is called. FALSE, through text_fail,
    // refuses the file.
    BOOLEAN (*record)(struct text_reader *r, BYTE *line, WORD len);
    BYTE syntax;  // the reason for a line that is no record (a CR alone, too long)
    BYTE no_end;  // the reason for a file that ends while not complete
    BYTE too_big; // the reason for more than HEX_MAX_FILE bytes read
};

// Sets the fault, at the line being read; FALSE.
BOOLEAN text_fail(struct text_reader *r, BYTE why, BIGINT value);

// Reads the rest of an open file in format f, its first n bytes already in
// buf (size bytes of room, reused for the reads that follow). What no
// record names keeps what store held; store is changed only when the
// whole file is good. A read error is the plain failure (HEX_NONE).
BOOLEAN load_text(int fptr, BYTE *buf, WORD n, BYTE *store, WORD size, struct hex_fault *fault,
                  const struct text_format *f);

// One record's line into line: lead, the nhead bytes of head and the count
// bytes of data as upper-case hex digits, the checksum, CR LF. The
// checksum is the two's complement of the bytes' sum when negate (Intel
// HEX), its ones' complement otherwise (S-records). The count of
// characters.
WORD text_record(char *line, const char *lead, const BYTE *head, WORD nhead, const BYTE *data,
                 WORD count, BOOLEAN negate);

// The n characters at line into fptr; FALSE when fewer were written.
BOOLEAN text_put(int fptr, const char *line, WORD n);

#endif
