/* SPDX-License-Identifier: GPL-2.0-or-later */
/* A .COM program: one flat image loaded at offset 0x100 of its segment.
   Code, data, BSS and the stack share the 64 KiB of that segment. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : {
        *(.text.start)
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    /* The start-up code refuses to run with less stack than this. The
       deepest call, an Intel HEX or S-record load in a one-shot run, holds
       four images of CODE_MAX (4096) bytes on the stack: main's buffer,
       the one-shot's image for -c, the block read and the image the
       records fill, some 18.4 KiB in all (g++ -fstack-usage
       -fcallgraph-info), with room above for the calls through pointers
       and the interrupts. */
    __stack_limit = __bss_end + 0x5000;
    ASSERT(__stack_limit <= 0xFFF0, "the program does not fit into one 64 KiB segment")

    /* Nothing runs static constructors: there must be none. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.init_array) == 0, "static constructors are not supported")

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}
