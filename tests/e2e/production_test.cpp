// SPDX-License-Identifier: GPL-2.0-or-later
// The one-shot run's production loop at a terminal: only an answer given
// after its prompt counts.
#include "terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An Enter typed while chip 1 is being programmed (the AT89C1051, 4.6 s on
// the bench's real clock) is not the answer to the prompt after it: the
// run waits there, with no chip 2 started, until the operator answers.
TEST(ProductionAtATerminal, KeysTypedBeforeThePromptDoNotAnswerIt)
{
    Scratch dir;
    dir.put("fw.bin", std::vector<unsigned char>(1024, 0x5A));
    Launch how;
    how.args = { "--repeat", "-w", "fw.bin" };
    how.env = { "CHIPBURN_SIM_PART=at89c1051" }; // the real clock
    Terminal t(dir, how);
    t.expect("Premi Enter per continuare (q ed Enter per finire): ");
    t.line("\n");
    t.expect("Programmazione di fw.bin...");
    t.type("\n"); // while chip 1 is programmed
    t.expect("Chip 1: OK in ", 60);
    t.expect("Premi Enter per continuare (r: di nuovo questo chip, q: fine): ");
    t.wait_line(); // settled at the read: the Enter typed ahead was not taken
    EXPECT_EQ(t.text().find("Chip 2: OK"), std::string::npos) << t.text();
    t.line("q\n");
    Outcome o = t.wait();
    EXPECT_EQ(o.kind, Outcome::EXITED);
    EXPECT_EQ(o.value, 0);
    EXPECT_NE(t.text().find("Chip: 1, riusciti: 1, falliti: 0"), std::string::npos) << t.text();
}

} // namespace
