// SPDX-License-Identifier: GPL-2.0-or-later
// A hand on the bench: starts it with the virtual clock and drives the
// adapter through the core's primitives or register by register, with
// waits that are exact to the tick.
#ifndef CHIPBURN_TEST_SIM_HAND_H
#define CHIPBURN_TEST_SIM_HAND_H

#include "../../adapter/adapter.h"
#include "../../device/parts.h"
#include "../../platform/platform.h"
#include "../../sim/sim.h"
#include "../../timing/timing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

class Hand : public ::testing::Test {
protected:
    struct programmer pg = {};

    void SetUp() override { start(); }
    void TearDown() override { sim_stop(); }

    // A new bench, virtual clock, trace kept; a fault and stretched PROG
    // pulses as the settings take them; the AT89C2051 in the socket unless
    // part names another.
    void start(const char *fault = nullptr, const char *stretch = nullptr,
               const char *part = nullptr)
    {
        sim_settings s;
        memset(&s, 0, sizeof s);
        s.virtual_clock = 1;
        s.keep_trace = 1;
        s.fault = fault;
        s.stretch = stretch;
        s.part = part;
        ASSERT_EQ(sim_start(&s), 0) << sim_error();
        pg = programmer{};
        pg.part = default_part(); // what the core's loops take their size from
        struct port_error e;
        ASSERT_EQ(sim_open_port(&pg.port, 1, &e), CB_OK);
        reset(&pg);
    }

    // Register by register; no clock sample in between.
    void ctl(BYTE v)
    {
        pg.control = v;
        sim_outp(pg.port.pctrl, v);
    }
    void dat(BYTE v) { sim_outp(pg.port.pdata, v); }
    BYTE rd() { return sim_inp(pg.port.pdata); }
    void wait(unsigned long long ticks) { sim_advance(ticks); }

    // reset, a write mode, RST to 12 V and the program's 15 ms: ready for
    // a PROG pulse (control 0x07).
    void write_mode(BYTE mode)
    {
        reset(&pg);
        set_function(&pg, mode);
        enable_RST(&pg);
        xdelay(&pg.port, T_15MS);
    }

    // reset and a read mode, lines turned to input (control 0x27).
    void read_mode(BYTE mode)
    {
        reset(&pg);
        set_function(&pg, mode);
        xdelay(&pg.port, T_10MS);
    }

    // One byte as the program writes it, PROG pulse of `width` ticks.
    void write_byte(BYTE v, unsigned long long width = 119)
    {
        dat(v);
        wait(T_100US);
        ctl(pg.control & ~C_PROG);
        wait(width);
        ctl(pg.control | C_PROG);
        wait(T_3MS);
    }

    void xtal1()
    {
        ctl(pg.control & ~C_XTAL1);
        wait(T_100US);
        ctl(pg.control | C_XTAL1);
        wait(T_100US);
    }

    std::vector<finding_rule> rules() const
    {
        std::vector<finding_rule> v;
        for (int i = 0; i < sim_nfindings(); i++)
            v.push_back(sim_finding(i)->rule);
        return v;
    }

    std::string findings() const
    {
        std::string s;
        for (int i = 0; i < sim_nfindings(); i++)
            s += std::string(sim_finding(i)->text) + "\n";
        return s;
    }
};

#endif
