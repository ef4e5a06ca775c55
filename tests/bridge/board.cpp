// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge's board in simavr (board.h).
//
// What simavr 1.6 does that the board works around:
// - it paces its sleeps to the wall clock: the board's sleep does nothing,
//   so the simulation runs as fast as it can;
// - its serial line polls sleep a microsecond and print what is sent: off;
// - it counts a parity bit in every frame (11 bits at 8N1): the board sets
//   the frame time from the registers, as the hardware has it;
// - its receiver buffers 64 bytes, never overruns, and lets the firmware
//   read a byte no sooner than a byte's time after the one before: the
//   board is the receiver instead, as the hardware has it (two bytes
//   held, the third that completes then lost, DOR set);
// - INT0/INT1 in their low-level mode make it sample PD2/PD3 every cycle:
//   the firmware sets them to an edge (nothing here).
#include "board.h"
#include "../../platform/platform.h"
#include "../../sim/sim.h"

#include <avr_ioport.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_elf.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// For the AddressSanitizer build: simavr 1.6 keeps some of what it
// allocates (IRQ names, notify hooks, the ELF's symbols) after
// avr_terminate; LeakSanitizer leaves simavr's own allocations alone.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libsimavr.so\n";
}

namespace {

// The ATmega328P's registers, data-space addresses (its datasheet).
enum {
    PINB = 0x23, DDRB = 0x24, PORTB = 0x25,
    DDRC = 0x27, PORTC = 0x28,
    PIND = 0x29, DDRD = 0x2A, PORTD = 0x2B,
    UCSR0A = 0xC0, UCSR0B = 0xC1, UCSR0C = 0xC2, UBRR0L = 0xC4, UBRR0H = 0xC5, UDR0 = 0xC6,
    DOR0 = 0x08,  // UCSR0A: a byte was lost
    RXEN0 = 0x10  // UCSR0B: the receiver is on
};

// The wiring, as doc/bridge.md draws it: data bits 0-5 on PD2-PD7, 6-7 on
// PB0-PB1; Strobe, AutoFd, Init, SelectIn on PC0-PC3. A PC's connector
// inverts Strobe, AutoFd and SelectIn.
enum {
    D_PINS = 0xFC, B_PINS = 0x03, C_PINS = 0x0F,
    INVERTED = 0x0B,
    INPUTS = 0x20 // control bit 5
};

enum : unsigned long long {
    CPU_HZ = 16000000,
    // The PC's byte at 115200 baud, 10 bits, in the AVR's cycles (rounded
    // up: the PC sends no faster).
    PC_BYTE = (CPU_HZ * 10 + 115200 - 1) / 115200,
    // Pin writes closer than this to each other are one register write of
    // the PC's (the data lines on two ports, the direction with them).
    SETTLE = 32
};

Board *current; // the board whose simavr runs: for its logger

// simavr's errors go to the board's trouble; its notes on loading and
// its traces nowhere.
void log_to_board(avr_t *, const int level, const char *fmt, va_list ap)
{
    if (level != LOG_ERROR || !current)
        return;
    char line[256];
    vsnprintf(line, sizeof line, fmt, ap);
    current->note(line);
}

void no_sleep(avr_t *, avr_cycle_count_t)
{
}

Board *of(void *param)
{
    return static_cast<Board *>(param);
}

void on_port_write(avr_t *, avr_io_addr_t addr, uint8_t v, void *param)
{
    of(param)->port_write(addr, v);
}

void on_output(avr_irq_t *, uint32_t value, void *param)
{
    of(param)->transmitted(value);
}

avr_cycle_count_t on_slot(avr_t *, avr_cycle_count_t when, void *param)
{
    return of(param)->line_slot(when);
}

uint8_t on_pin_read(avr_t *, avr_io_addr_t addr, void *param)
{
    return of(param)->pin_read(addr);
}

uint8_t on_udr_read(avr_t *, avr_io_addr_t addr, void *param)
{
    return of(param)->udr_read(addr);
}

void on_ubrr_write(avr_t *, avr_io_addr_t addr, uint8_t v, void *param)
{
    of(param)->baud_set(addr, v);
}

avr_uart_t *uart0(avr_t *avr)
{
    for (avr_io_t *io = avr->io_port; io; io = io->next)
        if (strcmp(io->kind, "uart") == 0 && reinterpret_cast<avr_uart_t *>(io)->name == '0')
            return reinterpret_cast<avr_uart_t *>(io);
    return nullptr;
}

} // namespace

Board::Board(const char *elf, int hello_version) : hello_version_(hello_version), elf_(elf)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[64];
    int one = 1;
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0 || ioctl(master_, TIOCPKT, &one) != 0) {
        seen_.trouble = std::string("no pseudo-terminal: ") + strerror(errno);
        return;
    }
    slave_ = name;

    elf_firmware_t fw;
    memset(&fw, 0, sizeof fw);
    current = this;
    avr_global_logger_set(log_to_board);
    if (elf_read_firmware(elf, &fw) != 0) {
        seen_.trouble = "simavr cannot read " + elf_;
        return;
    }
    avr_ = avr_make_mcu_by_name("atmega328p");
    if (!avr_ || avr_init(avr_) != 0) {
        seen_.trouble = "simavr has no atmega328p";
        return;
    }
    fw.frequency = CPU_HZ;
    avr_load_firmware(avr_, &fw);
    free(fw.flash);
    avr_->frequency = CPU_HZ;
    avr_->sleep = no_sleep;
    avr_->log = LOG_ERROR;
    uint32_t flags = 0;
    avr_ioctl(avr_, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    uart_ = uart0(avr_);
    if (!uart_) {
        seen_.trouble = "simavr's atmega328p has no USART0";
        return;
    }

    avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), on_output,
                            this);

    // Every write of the ports that carry the lines (a PC's register write
    // of the same value too), the reads of the data pins and of the
    // received byte, and the rate's setting, pass through the board.
    struct {
        int addr;
        saved *s;
        bool write;
    } hooks[] = { { PORTB, &port_b_, true }, { PORTC, &port_c_, true }, { PORTD, &port_d_, true },
                  { UBRR0L, &ubrr_, true }, { PIND, &pin_d_, false }, { PINB, &pin_b_, false },
                  { UDR0, &udr_, false } };
    for (auto &h : hooks) {
        auto &io = avr_->io[AVR_DATA_TO_IO(h.addr)];
        if (h.write) {
            h.s->param = io.w.param;
            h.s->write = io.w.c;
            io.w.param = this;
            io.w.c = h.addr == UBRR0L ? on_ubrr_write : on_port_write;
        } else {
            h.s->param = io.r.param;
            h.s->read = io.r.c;
            io.r.param = this;
            io.r.c = h.addr == UDR0 ? on_udr_read : on_pin_read;
        }
    }
    thread_ = std::thread(&Board::run, this);
}

Board::~Board()
{
    quit_ = true;
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (avr_) {
        avr_terminate(avr_);
        free(avr_);
    }
    if (master_ >= 0)
        close(master_);
    current = nullptr;
}

void Board::inspect(const std::function<void(const seen &)> &f)
{
    want_++;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (started_ && seen_.joined) {
            if (pending_)
                flush();
            advance_bench(avr_->cycle);
        }
        if (avr_) {
            seen_.cycle = avr_->cycle;
            seen_.state = avr_->state;
            seen_.pc = avr_->pc;
            seen_.port_b = avr_->data[PORTB];
            seen_.port_c = avr_->data[PORTC];
            seen_.port_d = avr_->data[PORTD];
            seen_.ddr_b = avr_->data[DDRB];
            seen_.ddr_c = avr_->data[DDRC];
            seen_.ddr_d = avr_->data[DDRD];
        }
        f(seen_);
        want_--; // under the lock: the board cannot miss the notify
    }
    cv_.notify_all();
}

void Board::run()
{
    std::unique_lock<std::mutex> lock(m_);
    while (!quit_) {
        if (want_) {
            cv_.wait(lock, [this] { return want_ == 0 || quit_; });
            continue;
        }
        if (reset_)
            start_avr();
        if (!started_) {
            lock.unlock();
            struct pollfd p = { master_, POLLIN, 0 };
            if (poll(&p, 1, 10) < 0 && errno != EINTR)
                seen_.trouble = std::string("poll: ") + strerror(errno);
            lock.lock();
            take_packets(true);
            continue;
        }
        for (int i = 0; i < 20000 && !reset_ && !want_; i++) {
            int state = avr_run(avr_);
            if (state == cpu_Done || state == cpu_Crashed) {
                seen_.trouble = state == cpu_Done ? "the firmware stopped" : "the firmware crashed";
                started_ = false;
                break;
            }
            if (pending_ && avr_->cycle >= pending_cycle_ + SETTLE)
                flush();
        }
    }
}

// The PC opened the line: its flush of what it had read stands for the
// reset that the board's DTR gives it on a real line.
void Board::start_avr()
{
    reset_ = false;
    avr_reset(avr_);
    avr_cycle_timer_register(avr_, PC_BYTE, on_slot, this);
    in_.clear();
    in_flight_ = false;
    held_ = 0;
    hello_at_ = 0;
    pending_ = false;
    seen_.joined = false;
    seen_.resets++;
    started_ = true;
}

// What the pseudo-terminal has for the board: the PC's bytes, or a note
// that the PC flushed its input (packet mode). The flush is the reset:
// what the PC had sent before it (the last session's bytes, which a
// pseudo-terminal keeps) never reaches the board that starts then; the PC
// sends nothing new until that board's hello.
void Board::take_packets(bool waiting)
{
    BYTE buf[512];
    for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0)
            return; // EAGAIN: nothing; EIO: the PC has it closed
        if (buf[0] == TIOCPKT_DATA) {
            if (!reset_ && (started_ || !waiting))
                in_.insert(in_.end(), buf + 1, buf + n);
        } else if (buf[0] & TIOCPKT_FLUSHREAD) {
            reset_ = true;
            in_.clear();
        }
    }
}

unsigned long long Board::tick_of(unsigned long long cycle) const
{
    return join_tick_ + (cycle - join_cycle_) * TICK_HZ / CPU_HZ;
}

void Board::advance_bench(unsigned long long cycle)
{
    unsigned long long t = tick_of(cycle);
    if (t > sim_ticks())
        sim_advance(t - sim_ticks());
}

BYTE Board::lines() const
{
    return (BYTE)((avr_->data[PORTC] ^ INVERTED) & C_PINS);
}

bool Board::inputs() const
{
    return (avr_->data[DDRD] & D_PINS) != D_PINS || (avr_->data[DDRB] & B_PINS) != B_PINS;
}

BYTE Board::data_pins() const
{
    return (BYTE)(((avr_->data[PORTD] & D_PINS) >> 2) | ((avr_->data[PORTB] & B_PINS) << 6));
}

// The hello goes out: the adapter may be powered, and the lines are what
// they are from here on.
void Board::join()
{
    seen_.joined = true;
    seen_.join_control = (BYTE)(lines() | (inputs() ? INPUTS : 0));
    seen_.join_data = data_pins();
    seen_.edges.clear();
    if (seen_.resets == 1) {
        control_ = sim_control(); // the bench at power-on: control 0x0C,
        data_ = 0;                // data 0 (sim/README.md)
    }
    join_cycle_ = avr_->cycle;
    join_tick_ = sim_ticks();
    BYTE c = seen_.join_control;
    if (!(c & INPUTS) && seen_.join_data != data_) {
        sim_outp(0x378, seen_.join_data);
        data_ = seen_.join_data;
        epoch_++;
    }
    if (c != control_) {
        sim_outp(0x37A, c);
        control_ = c;
        epoch_++;
    }
    fix_line_rate();
}

// A write of PORTB, PORTC or PORTD. PORTC's is the control register's
// (the firmware sets the data lines' direction just before); a write of
// the data pins while they are outputs the data register's, given to the
// bench once both halves are written.
void Board::port_write(int addr, BYTE value)
{
    bool outputs = !inputs();
    saved &s = addr == PORTB ? port_b_ : addr == PORTC ? port_c_ : port_d_;
    s.write(avr_, (avr_io_addr_t)addr, value, s.param);
    if (!seen_.joined)
        return;
    if (addr == PORTC) {
        control_write();
    } else if (outputs) {
        if (!pending_)
            pending_cycle_ = avr_->cycle;
        pending_ = true;
        pending_data_ = data_pins();
    }
}

void Board::flush()
{
    pending_ = false;
    advance_bench(pending_cycle_);
    sim_outp(0x378, pending_data_);
    data_ = pending_data_;
    epoch_++;
}

void Board::control_write()
{
    if (pending_)
        flush();
    advance_bench(avr_->cycle);
    bool in = inputs();
    if (!in && data_pins() != data_) {
        // The data register written while the lines were inputs: on a PC
        // that write came earlier; the lines show it only now.
        data_ = data_pins();
        sim_outp(0x378, data_);
    }
    control_ = (BYTE)(lines() | (in ? INPUTS : 0));
    sim_outp(0x37A, control_);
    epoch_++;
    seen_.edges.push_back({ avr_->cycle, control_ });
}

BYTE Board::pin_read(int addr)
{
    saved &s = addr == PIND ? pin_d_ : pin_b_;
    if (seen_.joined) {
        if (pending_)
            flush();
        if (control_ & INPUTS) {
            advance_bench(avr_->cycle);
            if (read_epoch_ != epoch_) {
                read_value_ = sim_inp(0x378);
                read_epoch_ = epoch_;
            }
            for (int bit = 0; bit < 8; bit++) {
                char port = bit < 6 ? 'D' : 'B';
                int pin = bit < 6 ? bit + 2 : bit - 6;
                avr_raise_irq(avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ(port), pin),
                              (read_value_ >> bit) & 1);
            }
        }
    }
    return s.read(avr_, (avr_io_addr_t)addr, s.param);
}

// The firmware takes the oldest byte the receiver holds.
BYTE Board::udr_read(int addr)
{
    BYTE v = 0;
    if (held_ > 0) {
        v = rx_[0];
        rx_[0] = rx_[1];
        held_--;
    }
    avr_->data[addr] = v;
    avr_->data[UCSR0A] &= (BYTE)~DOR0;
    if (held_ == 0) {
        avr_clear_interrupt(avr_, &uart_->rxc);
        avr_regbit_clear(avr_, uart_->rxc.raised);
    } else {
        avr_raise_interrupt(avr_, &uart_->rxc); // RXC still set: again
    }
    return v;
}

// A byte's stop bit has come: the receiver holds it, or loses it when it
// holds two already.
void Board::receive(BYTE v)
{
    if (!(avr_->data[UCSR0B] & RXEN0))
        return;
    if (held_ == 2) {
        seen_.lost++;
        avr_->data[UCSR0A] |= DOR0;
        return;
    }
    rx_[held_++] = v;
    avr_raise_interrupt(avr_, &uart_->rxc);
}

void Board::baud_set(int addr, BYTE value)
{
    ubrr_.write(avr_, (avr_io_addr_t)addr, value, ubrr_.param);
    fix_line_rate();
}

// The AVR's frame as its registers set it: start, data, parity, stop bits.
void Board::fix_line_rate()
{
    avr_uart_t *u = uart0(avr_);
    if (!u)
        return;
    BYTE c = avr_->data[UCSR0C];
    unsigned ubrr = avr_->data[UBRR0L] | (avr_->data[UBRR0H] & 0x0F) << 8;
    unsigned bit = (ubrr + 1) * ((avr_->data[UCSR0A] & 0x02) ? 8 : 16);
    unsigned bits = 1 + 5 + ((c >> 1) & 3) + ((c >> 4) & 3 ? 1 : 0) + ((c >> 3) & 1 ? 2 : 1);
    u->cycles_per_byte = (avr_cycle_count_t)bit * bits;
}

void Board::transmitted(unsigned value)
{
    if (!seen_.joined)
        join();
    BYTE v = (BYTE)value;
    // The hello, its version rewritten if asked.
    static const BYTE start[3] = { 'H', 'c', 'b' };
    if (hello_at_ == 3) {
        if (hello_version_ >= 0)
            v = (BYTE)hello_version_;
        hello_at_ = 0;
    } else if (v == start[hello_at_]) {
        hello_at_++;
    } else {
        hello_at_ = v == start[0] ? 1 : 0;
    }
    seen_.from_avr++;
    out_.push_back(v);
    write_out();
}

void Board::write_out()
{
    while (!out_.empty()) {
        BYTE buf[256];
        size_t n = 0;
        while (n < sizeof buf && n < out_.size())
            buf[n] = out_[n], n++;
        ssize_t w = write(master_, buf, n);
        if (w <= 0)
            return; // the PC has not taken what came before: later
        out_.erase(out_.begin(), out_.begin() + w);
    }
}

// One byte time of the PC's line: the byte under way has arrived, the
// next one starts.
unsigned long long Board::line_slot(unsigned long long when)
{
    take_packets(false);
    write_out();
    if (in_flight_) {
        in_flight_ = false;
        receive(on_line_);
    }
    if (!in_.empty()) {
        on_line_ = in_.front();
        in_.pop_front();
        in_flight_ = true;
        seen_.to_avr++;
    }
    return when + PC_BYTE;
}
