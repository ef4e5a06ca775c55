/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The bridge's firmware: an ATmega328P at 16 MHz (an Arduino Nano or Uno)
 * in the parallel port's place, driving the programming adapter's 8 data
 * and 4 control lines as the PC's port would, with the timing the PC asks
 * for (bridge/protocol.h). Nothing of the chip is known here: the PC sends
 * register values, waits and pulses; this file puts them on the pins, on
 * time, and reads the data lines back.
 *
 * Wiring (doc/bridge.md): data bits 0-5 on PD2-PD7 (D2-D7), bits 6-7 on
 * PB0-PB1 (D8-D9); Strobe, AutoFd, Init and SelectIn on PC0-PC3 (A0-A3).
 * PD0-PD1 are the serial line, PB5 (D13, the bootloader's LED) and the
 * other pins are not used. */
#include "../protocol.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <avr/wdt.h>
#include <stdint.h>

enum {
    CTRL_PINS = 0x0F,     /* PC0 Strobe, PC1 AutoFd, PC2 Init, PC3 SelectIn */
    CTRL_INVERTED = 0x0B, /* Strobe, AutoFd and SelectIn are inverted at a PC's
                             connector, Init is not */
    DATA_D = 0xFC,        /* data bits 0-5 on PD2-PD7 */
    DATA_B = 0x03         /* data bits 6-7 on PB0-PB1 */
};

enum {
    TX_SIZE = 64, /* replies not yet sent: a power of two */
    /* Timer2 ticks every TICK cycles while the firmware waits: it sleeps
       while the deadline is more than a tick and a wake-up away, and
       polls the clock for the rest */
    TICK = 2048,
    WAKE_UP = 64
};

/* How far a deadline may lie in the past: after a long pause the next
   accesses are due at once, and the clock's wrap after 2^32 cycles (268 s)
   never turns an old deadline into a future one. */
static const int32_t PAST_MAX = 0x40000000L;

/* --- serial line ---------------------------------------------------------- */

static volatile uint8_t rx_buf[BR_RX_BUFFER];
static volatile uint8_t rx_head; /* written by the receive interrupt */
static volatile uint8_t rx_tail; /* written by the main loop */
static volatile uint8_t rx_fault; /* BR_F_*, the first one seen */

static volatile uint8_t tx_buf[TX_SIZE];
static volatile uint8_t tx_head, tx_tail;

ISR(USART_RX_vect)
{
    uint8_t status = UCSR0A; /* before UDR0: its flags are this byte's */
    uint8_t c = UDR0;
    uint8_t next = (uint8_t)(rx_head + 1);
    if (rx_fault)
        return;
    if (status & _BV(DOR0))
        rx_fault = BR_F_OVERRUN;
    else if (status & _BV(FE0))
        rx_fault = BR_F_FRAMING;
    else if (next == rx_tail)
        rx_fault = BR_F_FULL;
    else {
        rx_buf[rx_head] = c;
        rx_head = next;
    }
}

ISR(USART_UDRE_vect)
{
    uint8_t t = tx_tail;
    if (t == tx_head) {
        UCSR0B &= (uint8_t)~_BV(UDRIE0);
        return;
    }
    UDR0 = tx_buf[t];
    tx_tail = (uint8_t)((t + 1) & (TX_SIZE - 1));
}

/* Sleeps until the next interrupt; called with interrupts off, returns
 * with them on. The instruction after sei always runs before an
 * interrupt, so nothing can slip in between the caller's check and the
 * sleep. */
static void doze(void)
{
    sleep_enable();
    sei();
    sleep_cpu();
    sleep_disable();
}

static void put(uint8_t c)
{
    uint8_t h = tx_head;
    uint8_t next = (uint8_t)((h + 1) & (TX_SIZE - 1));
    for (;;) {
        cli();
        if (next != tx_tail)
            break;
        doze();
    }
    tx_buf[h] = c;
    tx_head = next;
    UCSR0B |= _BV(UDRIE0);
    sei();
}

/* Stops for good: says why, once, and leaves the lines as they are. The
 * board runs again after a reset (opening its serial port resets it). */
static void fail(uint8_t code, uint8_t what) __attribute__((noreturn));
static void fail(uint8_t code, uint8_t what)
{
    UCSR0B &= (uint8_t)~_BV(RXCIE0);
    put(BR_R_FAULT);
    put(code);
    put(what);
    for (;;) {
        cli();
        doze(); /* the transmit interrupt empties the buffer, then sleep */
    }
}

/* --- the clock: Timer1 at the CPU's rate, 32 bits with its overflows ------ */
/* Neither timer is touched after start-up: no register write can shift a
 * running timer's phase (simavr 1.6 loses Timer1's overflows for good
 * when OCR1A is written near one). */

static volatile uint16_t t_high;

ISR(TIMER1_OVF_vect)
{
    t_high++;
}

EMPTY_INTERRUPT(TIMER2_OVF_vect); /* the tick: a wait's wake-up */

/* With interrupts off. An overflow whose interrupt has not run yet is
 * counted when the low half has already wrapped. */
static uint32_t now_locked(void)
{
    uint16_t low = TCNT1;
    uint16_t high = t_high;
    if ((TIFR1 & _BV(TOV1)) && low < 0x8000)
        high++;
    return ((uint32_t)high << 16) | low;
}

static uint32_t now(void)
{
    uint8_t sreg = SREG;
    cli();
    uint32_t t = now_locked();
    SREG = sreg;
    return t;
}

/* The earliest cycle of the next access. */
static uint32_t deadline;

/* Returns at cycle t or later: asleep while a tick (or another interrupt)
 * comes before t, then polling the clock. */
static void wait_until(uint32_t t)
{
    for (;;) {
        cli();
        int32_t left = (int32_t)(t - now_locked());
        if (left <= 0)
            break;
        if (left > TICK + WAKE_UP)
            doze();
        else
            sei();
    }
    sei();
}

/* The next byte from the PC, asleep until it comes. */
static uint8_t next_byte(void)
{
    for (;;) {
        if (rx_fault)
            fail(rx_fault, 0);
        cli();
        if (rx_head != rx_tail)
            break;
        if ((int32_t)(now_locked() - deadline) > PAST_MAX)
            deadline = now_locked() - PAST_MAX;
        doze();
    }
    sei();
    uint8_t t = rx_tail;
    uint8_t c = rx_buf[t];
    rx_tail = (uint8_t)(t + 1);
    return c;
}

/* --- the port's registers on the pins -------------------------------------- */

static uint8_t control; /* the control register as last written */
static uint8_t data;    /* the data register as last written */

/* PORTC with the control lines of register value v. */
static uint8_t control_pins(uint8_t v)
{
    return (uint8_t)((PORTC & (uint8_t)~CTRL_PINS) | ((v ^ CTRL_INVERTED) & CTRL_PINS));
}

/* The data lines on two ports: both halves within a few cycles, no
 * interrupt in between, so that the lines never hold half a byte for
 * longer than that. */
static void drive_data(uint8_t v)
{
    uint8_t b = (uint8_t)((PORTB & (uint8_t)~DATA_B) | (v >> 6));
    uint8_t d = (uint8_t)((PORTD & (uint8_t)~DATA_D) | (uint8_t)(v << 2));
    uint8_t sreg = SREG;
    cli();
    PORTB = b;
    PORTD = d;
    SREG = sreg;
}

/* One write of the control register: the data lines' direction first
 * (turned to inputs they get pull-ups, so that open lines read 1 as on a
 * PC; turned to outputs they drive the data register's value), then the
 * control lines, always written, in one instruction. */
static void set_control(uint8_t v)
{
    if ((v & BR_CONTROL_INPUT) && !(control & BR_CONTROL_INPUT)) {
        DDRD &= (uint8_t)~DATA_D;
        DDRB &= (uint8_t)~DATA_B;
        PORTD |= DATA_D;
        PORTB |= DATA_B;
    } else if (!(v & BR_CONTROL_INPUT) && (control & BR_CONTROL_INPUT)) {
        drive_data(data);
        DDRD |= DATA_D;
        DDRB |= DATA_B;
    }
    PORTC = control_pins(v);
    control = v;
}

static void set_data(uint8_t v)
{
    data = v;
    if (!(control & BR_CONTROL_INPUT))
        drive_data(v);
}

static uint8_t read_data(void)
{
    uint8_t d = PIND;
    uint8_t b = PINB;
    return (uint8_t)((d >> 2) | (uint8_t)(b << 6));
}

/* PORTC to pa, and exactly n = 4k + 6 + r cycles later (k >= 1, r < 4) to
 * pb: the loop takes 4k - 1 cycles, each skip pair 2 or 3. Called with
 * interrupts off. */
static void exact(uint8_t pa, uint8_t pb, uint16_t k, uint8_t r)
{
    __asm__ volatile("out %[port], %[pa]\n\t"
                     "1: sbiw %[k], 1\n\t"
                     "brne 1b\n\t"
                     "sbrc %[r], 0\n\t"
                     "rjmp .+0\n\t"
                     "sbrc %[r], 1\n\t"
                     "rjmp .+0\n\t"
                     "sbrc %[r], 1\n\t"
                     "rjmp .+0\n\t"
                     "out %[port], %[pb]\n\t"
                     : [k] "+w"(k)
                     : [port] "I"(_SFR_IO_ADDR(PORTC)), [pa] "r"(pa), [pb] "r"(pb), [r] "r"(r));
}

static void pulse(uint8_t a, uint8_t b, uint32_t n)
{
    if (((a ^ control) | (b ^ control)) & BR_CONTROL_INPUT || n < BR_PULSE_MIN)
        fail(BR_F_PULSE, BR_PULSE);
    uint8_t pa = control_pins(a);
    uint8_t pb = control_pins(b);
    wait_until(deadline);
    if (n <= BR_PULSE_EXACT) {
        cli();
        exact(pa, pb, (uint16_t)((n - 6) >> 2), (uint8_t)((n - 6) & 3));
        sei();
    } else {
        PORTC = pa;
        wait_until(now() + n); /* read after the edge: never shorter */
        PORTC = pb;
    }
    control = b;
    deadline = now();
}

/* --- commands --------------------------------------------------------------- */

enum { NO_SUCH = 0xFF };

/* Bytes after each command's code. */
static uint8_t operands(uint8_t cmd)
{
    switch (cmd) {
    case BR_NOP:
    case BR_HELLO:
    case BR_DATA_IN:
    case BR_READ:
        return 0;
    case BR_DATA:
    case BR_CONTROL:
    case BR_SYNC:
    case BR_TEMPLATE:
    case BR_REPLAY:
        return 1;
    case BR_WAIT:
        return 3;
    case BR_PULSE:
        return 5;
    default:
        return NO_SUCH;
    }
}

static uint32_t cycles(const uint8_t *a)
{
    return (uint32_t)a[0] | ((uint32_t)a[1] << 8) | ((uint32_t)a[2] << 16);
}

/* One step of a byte's sequence, on its deadline. */
static void step(uint8_t cmd, const uint8_t *a)
{
    uint8_t v;
    switch (cmd) {
    case BR_DATA:
        wait_until(deadline);
        set_data(a[0]);
        break;
    case BR_DATA_IN:
        v = next_byte();
        wait_until(deadline);
        set_data(v);
        break;
    case BR_CONTROL:
        wait_until(deadline);
        set_control(a[0]);
        break;
    case BR_READ:
        wait_until(deadline);
        v = read_data();
        deadline = now();
        put(v);
        return;
    case BR_WAIT:
        deadline += cycles(a);
        return;
    case BR_PULSE:
        pulse(a[0], a[1], cycles(a + 2));
        return;
    }
    deadline = now(); /* read after the access: never shorter */
}

static uint8_t tpl[BR_TEMPLATE_MAX];
static uint8_t tpl_len;   /* 0: no template */
static uint8_t tpl_reads; /* READs in one run */

static void define(uint8_t len)
{
    if (len > BR_TEMPLATE_MAX)
        fail(BR_F_TEMPLATE, BR_TEMPLATE);
    for (uint8_t i = 0; i < len; i++)
        tpl[i] = next_byte();
    tpl_len = 0;
    tpl_reads = 0;
    for (uint8_t i = 0; i < len; i += (uint8_t)(1 + operands(tpl[i]))) {
        uint8_t cmd = tpl[i];
        if (cmd != BR_DATA && cmd != BR_DATA_IN && cmd != BR_CONTROL && cmd != BR_WAIT &&
            cmd != BR_PULSE && cmd != BR_READ)
            fail(BR_F_TEMPLATE, cmd);
        if (i + 1 + operands(cmd) > len)
            fail(BR_F_TEMPLATE, cmd);
        if (cmd == BR_READ)
            tpl_reads++;
    }
    tpl_len = len;
}

static void replay(uint8_t count)
{
    if (tpl_len == 0 || count == 0 || (uint16_t)count * tpl_reads > 255)
        fail(BR_F_REPLAY, BR_REPLAY);
    if (tpl_reads) {
        put(BR_R_DATA);
        put((uint8_t)(count * tpl_reads));
    }
    for (uint8_t run = 0; run < count; run++) {
        if (rx_fault)
            fail(rx_fault, 0);
        for (uint8_t i = 0; i < tpl_len; i += (uint8_t)(1 + operands(tpl[i])))
            step(tpl[i], &tpl[i + 1]);
    }
}

static void hello(void)
{
    uint16_t room = BR_RX_BUFFER - 1;
    uint16_t khz = (uint16_t)(BR_CLOCK_HZ / 1000);
    put(BR_R_HELLO);
    put(BR_HELLO_MAGIC0);
    put(BR_HELLO_MAGIC1);
    put(BR_VERSION);
    put((uint8_t)room);
    put((uint8_t)(room >> 8));
    put((uint8_t)khz);
    put((uint8_t)(khz >> 8));
}

int main(void)
{
    MCUSR = 0;
    wdt_disable();

    /* The lines first, as a PC's port has them after its BIOS: the
       adapter may be powered once the hello has been sent. */
    control = BR_POWER_ON_CONTROL;
    data = BR_POWER_ON_DATA;
    PORTC = control_pins(control);
    DDRC |= CTRL_PINS;
    drive_data(data);
    DDRD |= DATA_D;
    DDRB |= DATA_B;

    /* INT0 and INT1 sit on PD2 and PD3, data bits 0 and 1. They stay
       disabled; a sense on the rising edge rather than the low level keeps
       simulators from sampling those pins on every cycle. */
    EICRA = _BV(ISC11) | _BV(ISC10) | _BV(ISC01) | _BV(ISC00);

    /* 115200 baud with U2X (2.1 % fast, as every Arduino sketch has it).
       U2X before UBRR: some simulators take the rate when UBRR is set. */
    UCSR0A = _BV(U2X0);
    UBRR0 = (uint16_t)((BR_CLOCK_HZ + 4UL * BR_BAUD) / (8UL * BR_BAUD) - 1);
    UCSR0C = _BV(UCSZ01) | _BV(UCSZ00);
    UCSR0B = _BV(RXEN0) | _BV(TXEN0) | _BV(RXCIE0);

    /* Timer1 free-running at the CPU clock: the time of every wait;
       Timer2 at an eighth of it: the tick. */
    TCCR1A = 0;
    TCCR1B = _BV(CS10);
    TIMSK1 = _BV(TOIE1);
    TCCR2A = 0;
    TCCR2B = _BV(CS21);
    TIMSK2 = _BV(TOIE2);

    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    deadline = now();
    hello();

    for (;;) {
        uint8_t cmd = next_byte();
        uint8_t n = operands(cmd);
        uint8_t a[5];
        if (n == NO_SUCH)
            fail(BR_F_COMMAND, cmd);
        for (uint8_t i = 0; i < n; i++)
            a[i] = next_byte();
        switch (cmd) {
        case BR_NOP:
            break;
        case BR_HELLO:
            hello();
            break;
        case BR_SYNC:
            wait_until(deadline);
            put(BR_R_SYNC);
            put(a[0]);
            break;
        case BR_TEMPLATE:
            define(a[0]);
            break;
        case BR_REPLAY:
            replay(a[0]);
            break;
        case BR_READ:
            put(BR_R_DATA);
            put(1);
            step(cmd, a);
            break;
        case BR_DATA_IN:
            fail(BR_F_COMMAND, cmd); /* a template's step only */
        default:
            step(cmd, a);
            break;
        }
    }
}
