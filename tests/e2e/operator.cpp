// SPDX-License-Identifier: GPL-2.0-or-later
#include "operator.h"
#include "../support/screens.h"

#include <cctype>

#include <gtest/gtest.h>

const std::string POWER_UP = screens::POWER_UP;
const std::string MENU = screens::menu();
const std::string POWER_DOWN = screens::POWER_DOWN;

const std::string PROMPT = "Seleziona una lettera: ";
const std::string ENTER = screens::ENTER;
const std::string KEY = "\nPremi un tasto per continuare\n";

void power_up(Terminal &t, const std::string &key, const std::string &menu)
{
    t.expect(POWER_UP);
    EXPECT_EQ(t.screen(), POWER_UP);
    t.key(key);
    t.expect(PROMPT);
    EXPECT_EQ(t.screen(), menu);
}

std::string command(Terminal &t, const std::string &line)
{
    t.type(line + "\n");
    return t.expect(ENTER);
}

void enter(Terminal &t, const std::string &menu)
{
    t.type("\n");
    t.expect(PROMPT);
    EXPECT_EQ(t.screen(), menu);
}

void leave(Terminal &t)
{
    t.type("x\n");
    t.expect(POWER_DOWN);
    EXPECT_EQ(t.screen(), POWER_DOWN);
    t.key("k");
    Outcome o = t.wait();
    EXPECT_EQ(o.kind, Outcome::EXITED) << o.str();
    EXPECT_EQ(o.value, 0) << o.str();
}

std::string without_long_pulses(const std::string &text)
{
    const std::string head = "Attenzione: ";
    const std::string tail = " di programmazione oltre 110 us, verifica il Chip (V).\n";
    size_t at = text.find(head);
    if (at == std::string::npos)
        return text;
    size_t digits = at + head.size(), end = digits;
    while (end < text.size() && isdigit((unsigned char)text[end]))
        end++;
    if (end == digits)
        return text;
    const std::string noun = text.compare(digits, end - digits, "1") == 0 ? " impulso" : " impulsi";
    if (text.compare(end, noun.size(), noun) != 0 ||
        text.compare(end + noun.size(), tail.size(), tail) != 0)
        return text;
    return text.substr(0, at) + text.substr(end + noun.size() + tail.size());
}
