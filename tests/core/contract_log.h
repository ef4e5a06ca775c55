// SPDX-License-Identifier: GPL-2.0-or-later
// The adapter contract side by side with the test machine's port log, in
// one notation: "C0D:1194 DF7:1194 ... R:120 ...", each access (a read as
// R, whatever it returned) with the ticks until the next access or the
// return. The virtual clock moves one tick per sample and xdelay(n) takes
// n + 1 samples (its first one included), two for n = 0: so a row's waits
// give the exact ticks the log must show.
#ifndef CHIPBURN_TEST_CONTRACT_LOG_H
#define CHIPBURN_TEST_CONTRACT_LOG_H

#include "../contract/contract.h"
#include "../support/fake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace contract {

// The accesses of a row (D** as image bytes when an image is given); a
// failure of the test when the row does not expand.
inline std::vector<contract_step> steps(const char *row, const BYTE *image = nullptr)
{
    std::vector<contract_step> s(CONTRACT_STEPS);
    char err[160];
    int n = contract_expand(row, image, s.data(), CONTRACT_STEPS, err, sizeof err);
    if (n < 0) {
        ADD_FAILURE() << "contract row " << row << ": " << err;
        n = 0;
    }
    s.resize(n);
    return s;
}

inline BIGINT virtual_ticks(BIGINT wait)
{
    return (wait ? wait : 1) + 1;
}

inline std::string name(char rw, char reg, int value)
{
    if (rw == 'R')
        return "R";
    char buf[8];
    if (value == CONTRACT_ANY)
        snprintf(buf, sizeof buf, "%c**", reg);
    else
        snprintf(buf, sizeof buf, "%c%02X", reg, value);
    return buf;
}

// The row's accesses, without ticks: "C0D DF7 C0D C0F".
inline std::string accesses(const char *row, const BYTE *image = nullptr)
{
    std::string out;
    for (const contract_step &s : steps(row, image))
        out += (out.empty() ? "" : " ") + name(s.rw, s.reg, s.value);
    return out;
}

// The row with the ticks each access is followed by on the virtual clock.
inline std::string ticks(const char *row, const BYTE *image = nullptr)
{
    std::string out;
    for (const contract_step &s : steps(row, image)) {
        BIGINT t = 0;
        for (int i = 0; i < s.nwaits; i++)
            t += virtual_ticks(s.wait[i]);
        out += (out.empty() ? "" : " ") + name(s.rw, s.reg, s.value) + ":" + std::to_string(t);
    }
    return out;
}

// Ticks of the virtual clock from the row's start to its access number i.
inline BIGINT ticks_before(const char *row, size_t i)
{
    std::vector<contract_step> s = steps(row);
    BIGINT t = 0;
    for (size_t k = 0; k < i && k < s.size(); k++)
        for (int w = 0; w < s[k].nwaits; w++)
            t += virtual_ticks(s[k].wait[w]);
    return t;
}

inline std::string log_name(const fake::access &a)
{
    return name(a.rw, (a.port & 3) == 2 ? 'C' : 'D', a.value);
}

// The port log from entry `from` on, as accesses() shows a row.
inline std::string log_accesses(size_t from = 0)
{
    std::string out;
    for (size_t i = from; i < fake::log.size(); i++)
        out += (out.empty() ? "" : " ") + log_name(fake::log[i]);
    return out;
}

// The whole port log as ticks() shows a row; end: the clock at the return.
inline std::string log_ticks(BIGINT end)
{
    std::string out;
    for (size_t i = 0; i < fake::log.size(); i++) {
        BIGINT next = i + 1 < fake::log.size() ? fake::log[i + 1].tick : end;
        out += (out.empty() ? "" : " ") + log_name(fake::log[i]) + ":" +
               std::to_string(next - fake::log[i].tick);
    }
    return out;
}

} // namespace contract

#endif
