// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge's board in simavr: an ATmega328P at 16 MHz running the
// firmware's own ELF, its pins joined to the simulated bench (sim/sim.h:
// the adapter and the chip) as the wiring of doc/bridge.md joins them to
// the DB-25, and its serial line at the far end of a pseudo-terminal that
// the PC's side opens as its serial device.
//
// The bench takes the PC's register values, so the board turns the pin
// levels back into them (the connector's inversions undone, control bit 5
// set while the data pins are inputs) and feeds the data lines' levels
// (inp of the bench) into the pins when the firmware reads them. The
// bench's virtual clock follows the AVR's cycles: a pin change at cycle c
// reaches the bench at tick c * 1193182 / 16000000 after the join.
//
// The board runs in a thread of its own; look at it or at the bench only
// inside inspect(). simavr is GPL-3+: only test programs link this.
#ifndef CHIPBURN_TEST_BRIDGE_BOARD_H
#define CHIPBURN_TEST_BRIDGE_BOARD_H

#include "../../platform/types.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct avr_t;
struct avr_uart_t;

class Board {
public:
    // A change of the control lines, as a control register value, at an
    // AVR cycle.
    struct edge {
        unsigned long long cycle;
        BYTE control;
    };

    // What the board saw; read it inside inspect().
    struct seen {
        bool joined = false;        // the hello went out: the bench is powered
        BYTE join_control = 0, join_data = 0; // the lines then
        std::vector<edge> edges;    // every change of the control lines since
        unsigned long long to_avr = 0;   // bytes the PC sent the board
        unsigned long long from_avr = 0; // and the board the PC
        unsigned long long lost = 0;     // bytes the receiver lost (it holds two)
        int resets = 0;             // the PC's opens (a flush of its input)
        std::string trouble;        // simavr's errors, a crash
        BYTE port_b = 0, port_c = 0, port_d = 0; // the ports' output registers
        BYTE ddr_b = 0, ddr_c = 0, ddr_d = 0;    // and their directions
        unsigned long long cycle = 0; // the AVR's, at the inspect
        int state = 0;              // simavr's cpu_*
        unsigned pc = 0;            // the firmware's program counter (bytes)
    };

    // elf: the firmware; hello_version >= 0 puts that version into the
    // firmware's hellos on their way to the PC.
    explicit Board(const char *elf, int hello_version = -1);
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    // The serial device for br_open: "serial:/dev/pts/N".
    std::string device() const { return "serial:" + slave_; }

    // Runs f with the board held still: the bench and seen() are safe to
    // look at, and the bench's clock is brought up to the AVR's.
    void inspect(const std::function<void(const seen &)> &f);

    // --- simavr's callbacks: the board's own business -------------------------
    void port_write(int addr, BYTE value);
    void transmitted(unsigned value);
    unsigned long long line_slot(unsigned long long when);
    BYTE pin_read(int addr);
    BYTE udr_read(int addr);
    void baud_set(int addr, BYTE value);


private:
    void run();
    void start_avr();
    void take_packets(bool waiting);
    void flush();
    void control_write();
    void advance_bench(unsigned long long cycle);
    unsigned long long tick_of(unsigned long long cycle) const;
    BYTE lines() const; // the control lines as a register value, no bit 5
    bool inputs() const; // the data pins are inputs
    BYTE data_pins() const;
    void join();
    void fix_line_rate();
    void write_out();
    void receive(BYTE v);

public:
    void note(const char *line) { seen_.trouble += line; } // simavr's errors

private:

    avr_t *avr_ = nullptr;
    int master_ = -1;
    std::string slave_;
    int hello_version_;
    std::string elf_;

    // what the bench has been given
    BYTE control_ = 0, data_ = 0;
    unsigned long long join_cycle_ = 0, join_tick_ = 0;
    unsigned long epoch_ = 0, read_epoch_ = ~0ul; // bench writes; the last inp's
    BYTE read_value_ = 0xFF;
    bool pending_ = false; // the data register written, not yet given to the bench
    unsigned long long pending_cycle_ = 0;
    BYTE pending_data_ = 0;

    // the serial line, PC to board: bytes waiting, the one on the line,
    // the receiver's two; and board to PC, not yet taken by the PC
    std::deque<BYTE> in_, out_;
    bool in_flight_ = false;
    BYTE on_line_ = 0;
    BYTE rx_[2] = { 0, 0 };
    int held_ = 0;
    struct avr_uart_t *uart_ = nullptr;
    int hello_at_ = 0; // bytes of the hello's start seen on their way out

    struct saved {
        void *param;
        BYTE (*read)(avr_t *, WORD, void *);
        void (*write)(avr_t *, WORD, BYTE, void *);
    } port_b_, port_c_, port_d_, pin_d_, pin_b_, udr_, ubrr_;

    seen seen_;
    bool started_ = false;
    bool reset_ = false;
    std::atomic<bool> quit_{ false };
    std::atomic<int> want_{ 0 };
    std::mutex m_;
    std::condition_variable cv_;
    std::thread thread_;
};

#endif
