// SPDX-License-Identifier: GPL-2.0-or-later
/* Firmware for the round trip through chipburn: a light running to and
   fro on P1, each step also sent on the serial line, then the 16-bit sum
   of the whole code memory, low byte first. Built with SDCC for the
   AT89C2051: sdcc -mmcs51 --code-size 2048 knight.c */
#include <8051.h>

static __code const unsigned char steps[] = {
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
    0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x81
};

static void send(unsigned char c)
{
    SBUF = c;
    while (!TI)
        ;
    TI = 0;
}

static void pause(unsigned char n)
{
    volatile unsigned char i;
    while (n--)
        for (i = 0; i < 50; i++)
            ;
}

void main(void)
{
    __code const unsigned char *p;
    unsigned int sum = 0;
    unsigned char i;

    SCON = 0x50; /* mode 1, receiver on */
    TMOD = 0x20; /* timer 1 in mode 2: the baud rate */
    TH1 = 0xFD;  /* 9600 baud at 11.0592 MHz */
    TR1 = 1;

    for (i = 0; i < sizeof steps; i++) {
        P1 = steps[i];
        send(steps[i]);
        pause(i + 1);
    }
    for (p = 0; p != (__code const unsigned char *)0x800; p++)
        sum += *p;
    send((unsigned char)sum);
    send((unsigned char)(sum >> 8));
    P1 = 0x00;
    for (;;)
        ;
}
