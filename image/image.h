// SPDX-License-Identifier: GPL-2.0-or-later
// The image buffer: one copy of the chip's code memory, index = device
// address; size is the part's (struct part), at most CODE_MAX bytes.
//
// Image files come in three formats. A raw image is those size bytes in
// address order, no header. An Intel HEX file is the text that 8051
// toolchains write and simulators read: records of the form
// :CCAAAATTDD..SS, one a line. A Motorola S-record file (S19, S28, S37) is
// the text of many other toolchains and of srec_cat and objcopy: records
// of the form STCCAAAADD..SS.
//
// load_image reads a file as Intel HEX when its name ends in .hex, .ihx or
// .ihex (any case), as S-records when it ends in .s19, .s28, .s37, .srec
// or .mot (any case); for any other name, as Intel HEX or S-records when
// it is text (text_block) and its first line is such a record; any other
// file is a raw image. save_data writes Intel HEX or S19 for those name
// endings and a raw image for every other name.
#ifndef CHIPBURN_IMAGE_H
#define CHIPBURN_IMAGE_H

#include "../platform/types.h"

// Why an Intel HEX or S-record file was refused, for the menu's message.
// line counts from 1; value is the address, the record type or the count
// concerned. HEX_CHECKSUM and HEX_RANGE serve both formats.
enum hex_why {
    HEX_NONE,     // no fault of the file's text (or not read as a text format)
    HEX_SYNTAX,   // a line that is not a well-formed record
    HEX_CHECKSUM, // the record's checksum is wrong
    HEX_RANGE,    // an address at the part's size or above
    HEX_TYPE,     // a record type other than 00 to 05
    HEX_NO_END,   // the file ends without an end-of-file record
    HEX_TOO_BIG,  // more than HEX_MAX_FILE bytes without an end record
    SREC_SYNTAX,  // a line that is not a well-formed S-record
    SREC_TYPE,    // S4 (value 4), no type of record
    SREC_COUNT,   // a count record (S5, S6) that disagrees: value is the
                  // count of data records before it
    SREC_NO_END,  // the file ends without a termination record (S7, S8,
                  // S9) or a count record that agrees as its last
    SREC_TOO_BIG  // more than HEX_MAX_FILE bytes without a termination record
};

struct hex_fault {
    BYTE why;
    BIGINT line;
    BIGINT value;
};

#define HEX_MAX_FILE 1048576UL // bytes of Intel HEX or S-records read at most: 1 MiB
#define RAW_MAX 1048576UL      // bytes of a raw image read at most (LOAD_WHOLE)

void clear_mem(BYTE *data, WORD size);

enum image_format { IMAGE_RAW, IMAGE_HEX, IMAGE_SREC };
// The format load_image reads fname in: by the name's ending; for any other
// name by its first n bytes (at_end: the file ends after them), Intel HEX
// or S-records when they are text and begin with such a record; else raw.
BYTE load_format(const char *fname, const BYTE *block, WORD n, BOOLEAN at_end);
// The format save_data writes to fname: by the name's ending alone.
BYTE save_format(const char *fname);
// Whether the n bytes at buf are text throughout: printable ASCII, tab, CR,
// LF and the DOS end-of-file mark (Ctrl-Z, 0x1A); TRUE when n is 0. A
// binary file is never taken for a text format by its contents.
// (image/text.cpp)
BOOLEAN text_block(const BYTE *buf, WORD n);

// The two rules of a load. LOAD_OVER: the file over what the buffer holds,
// as the menu's L has it: a raw file of any length gives its first size
// bytes (a shorter one its own, the rest of the buffer unchanged), an
// Intel HEX or S-record file the bytes its records name. LOAD_WHOLE: the
// image of a whole chip, as the one-shot run takes it: the buffer erased
// first, a raw file longer than the part taken only when every byte past
// it is 0xFF (up to RAW_MAX bytes).
enum { LOAD_OVER, LOAD_WHOLE };

// Where a load stopped.
enum {
    LOAD_DONE,
    LOAD_OPEN,  // the file could not be opened (err)
    LOAD_READ,  // or read (err)
    LOAD_TEXT,  // an Intel HEX or S-record file was refused (fault)
    LOAD_LONG,  // LOAD_WHOLE: longer than the part, and not all 0xFF past it
    LOAD_TOO_BIG // LOAD_WHOLE: longer than RAW_MAX, too long to read
};

struct load_report {
    int stage;       // LOAD_*
    int err;         // LOAD_OPEN, LOAD_READ: the platform's file_errno
    BYTE format;     // IMAGE_*: what the file was read as
    BIGINT length;   // a raw file's length, as far as it was read
    struct hex_fault fault; // LOAD_TEXT: why (HEX_NONE: a read error)
};

// Loads fname into store (size bytes, the part's) by rules: CB_OK, or
// CB_FILE with *r saying why. On a failure the buffer keeps what it held
// under LOAD_OVER: half an image would be programmed as readily as a
// whole one.
int load_image(const char *fname, BYTE *store, WORD size, int rules, struct load_report *r);
// The same from fptr, already open for reading as fname (standard input,
// whose name tells no format), which it closes.
int load_from(int fptr, const char *fname, BYTE *store, WORD size, int rules,
              struct load_report *r);
BOOLEAN save_data(const char *fname, const BYTE *store, WORD size);
// save_data into fptr, a file_create of fname made beforehand: committed
// when all is written, aborted otherwise.
BOOLEAN save_to(int fptr, const char *fname, const BYTE *store, WORD size);
// What device programmers show of an image: the 16-bit sum of its bytes,
// and its CRC-32 (as zlib's crc32 and cksum -a crc32b compute it).
WORD sum16(const BYTE *data, WORD size);
BIGINT crc32(const BYTE *data, WORD size);

// image/ihex.cpp
BOOLEAN hex_name(const char *fname);
// Whether the n bytes at buf, the file's first, are text throughout and
// begin with a line that is a record; at_end tells that the file ends
// after them. A binary file is never taken for Intel HEX by its contents.
BOOLEAN hex_first_line(const BYTE *buf, WORD n, BOOLEAN at_end);
// Parses the rest of an open file, whose first n bytes are already in buf
// (size bytes of room, reused for the reads that follow).
BOOLEAN load_hex(int fptr, BYTE *buf, WORD n, BYTE *store, WORD size, struct hex_fault *fault);
BOOLEAN save_hex(const char *fname, const BYTE *store, WORD size);
// save_hex into fptr, already created: committed, or aborted on a failure.
BOOLEAN write_hex(int fptr, const BYTE *store, WORD size);

// image/srec.cpp: the same for S-records. A save writes S19: an S0 header,
// S1 records of 16 bytes, an S9 end record, CR LF.
BOOLEAN srec_name(const char *fname);
// Text throughout, and a first line of 'S', a type digit and an even
// number of at least 8 hex digits.
BOOLEAN srec_first_line(const BYTE *buf, WORD n, BOOLEAN at_end);
BOOLEAN load_srec(int fptr, BYTE *buf, WORD n, BYTE *store, WORD size, struct hex_fault *fault);
// Into fptr, already created (save_data and save_to call it for those
// names): committed, or aborted on a failure.
BOOLEAN write_srec(int fptr, const BYTE *store, WORD size);

#endif
