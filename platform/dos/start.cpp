// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up of a .COM program: DOS loads it at offset 0x100 of one segment,
// with CS = DS = ES = SS and SP at the top of the memory it gave us (0xFFFE
// when 64 KiB were free). The start-up code makes sure of a 386 and of
// room for the stack (else it ends with a message and status 255), zeroes
// the upper half of ESP, keeps the stack aligned to 4 bytes, clears the
// BSS, splits the command tail of the PSP into argv and calls main; main's
// result is the exit status.
#include "dos.h"
#include "../platform.h"

extern "C" {
void dos_args(void);
extern int dos_argc;
extern char *dos_argv[];
[[noreturn]] void dos_exit(int status);
}

enum {
    MAXARGS = 16,
    TAIL = 0x80         // PSP: length byte, then the text, ended by CR
};

static char tail[128];
char *dos_argv[MAXARGS + 1];
int dos_argc;

asm(".pushsection .text.start, \"ax\", @progbits\n"
    ".globl _start\n"
    "_start:\n"
    "    cld\n"
    // A 386 or later, before the first 32-bit instruction: FLAGS bits
    // 12-15 are always 1 on an 8086 and always 0 on a 286 in real mode.
    "    pushfw\n"
    "    pushfw\n"
    "    popw %cx\n"
    "    movw %cx, %ax\n"
    "    andw $0x0fff, %ax\n"
    "    pushw %ax\n"
    "    popfw\n"
    "    pushfw\n"
    "    popw %ax\n"
    "    andw $0xf000, %ax\n"
    "    cmpw $0xf000, %ax\n"
    "    je 2f\n"
    "    movw %cx, %ax\n"
    "    orw $0xf000, %ax\n"
    "    pushw %ax\n"
    "    popfw\n"
    "    pushfw\n"
    "    popw %ax\n"
    "    testw $0xf000, %ax\n"
    "    jz 2f\n"
    "    popfw\n"
    "    movzwl %sp, %esp\n"
    "    andl $-4, %esp\n"
    "    xorl %ebp, %ebp\n"
    "    cmpw $__stack_limit, %sp\n" // set by the linker script
    "    jae 1f\n"
    "    movw $no_memory, %dx\n"
    "    jmp 3f\n"
    "2:  popfw\n"
    "    movw $no_386, %dx\n"
    "3:  movb $0x09, %ah\n"
    "    int $0x21\n"
    "    movw $0x4cff, %ax\n"
    "    int $0x21\n"
    "1:  movw $__bss_start, %di\n"
    "    movw $__bss_end, %cx\n"
    "    subw %di, %cx\n"
    "    xorb %al, %al\n"
    "    rep stosb\n"
    "    calll dos_args\n"
    "    pushl $dos_argv\n"
    "    pushl dos_argc\n"
    "    calll main\n"
    "    pushl %eax\n"
    "    calll dos_exit\n"
    "no_memory:\n"
    "    .ascii \"Memoria insufficiente.\\r\\n$\"\n"
    "no_386:\n"
    "    .ascii \"Serve un processore 386 o successivo.\\r\\n$\"\n"
    ".popsection\n");

static int blank(char c)
{
    return c == ' ' || c == '\t';
}

void dos_args(void)
{
    WORD seg = code_segment();
    BYTE len = peekb(seg, TAIL);
    if (len > sizeof tail - 1)
        len = sizeof tail - 1;
    for (WORD i = 0; i < len; i++) {
        char c = (char)peekb(seg, TAIL + 1 + i);
        if (c == '\r')
            break;
        tail[i] = c;
    }
    // The program's own name is not in the tail; argv[0] is only a label.
    static char name[] = "CHIPBURN";
    dos_argv[dos_argc++] = name;
    char *p = tail;
    while (*p && dos_argc < MAXARGS) {
        while (blank(*p))
            p++;
        if (!*p)
            break;
        dos_argv[dos_argc++] = p;
        while (*p && !blank(*p))
            p++;
        if (*p)
            *p++ = 0;
    }
    dos_argv[dos_argc] = 0;
}

void dos_exit(int status)
{
    sys_exit(status);
}
