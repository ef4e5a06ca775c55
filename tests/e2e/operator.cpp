// SPDX-License-Identifier: GPL-2.0-or-later
#include "operator.h"

#include <cctype>

#include <gtest/gtest.h>

const std::string POWER_UP =
    "\n\nPROCEDURA DI AVVIO!\n\n\n"
    "Spegni l'alimentazione\n\n"
    "Inserisci il CHIP\n\n"
    "Accendi l'alimentazione\n\n"
    "Premi un tasto per continuare!\n";

const std::string MENU =
    "\nMENU DI SELEZIONE - PROGRAMMATORE 89C2051\n\n\n"
    "Cancella il Chip\tC\n"
    "Leggi il Chip\t\tR\n"
    "Carica il File\t\tL\n"
    "Dump della Memoria\tD\n"
    "Cancella la Memoria\tZ\n"
    "Programma il Chip\tP\n"
    "Verifica il Chip\tV\n"
    "Salva su File\t\tS\n"
    "Blank Check\t\tB\n"
    "Leggi Signature\t\tJ\n"
    "Scrivi Lock Bit 1\tM\n"
    "Scrivi Lock Bit 2\tN\n"
    "Esci\t\t\tX\n\n\n"
    "Seleziona una lettera: ";

const std::string POWER_DOWN =
    "\n\nPROCEDURA DI CHIUSURA\n\n\n"
    "Spegni l'alimentazione\n\n"
    "Togli il CHIP\n\n"
    "Premi un tasto per continuare!\n";

const std::string PROMPT = "Seleziona una lettera: ";
const std::string ENTER = "\nPremi Enter per continuare...\n";
const std::string KEY = "\nPremi un tasto per continuare\n";

void power_up(Terminal &t, const std::string &key)
{
    t.expect(POWER_UP);
    EXPECT_EQ(t.screen(), POWER_UP);
    t.key(key);
    t.expect(PROMPT);
    EXPECT_EQ(t.screen(), MENU);
}

std::string command(Terminal &t, const std::string &line)
{
    t.type(line + "\n");
    return t.expect(ENTER);
}

void enter(Terminal &t)
{
    t.type("\n");
    t.expect(PROMPT);
    EXPECT_EQ(t.screen(), MENU);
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
    const std::string tail = " impulsi di programmazione oltre 110 us: verifica il Chip (V).\n";
    size_t at = text.find(head);
    if (at == std::string::npos)
        return text;
    size_t digits = at + head.size(), end = digits;
    while (end < text.size() && isdigit((unsigned char)text[end]))
        end++;
    if (end == digits || text.compare(end, tail.size(), tail) != 0)
        return text;
    return text.substr(0, at) + text.substr(end + tail.size());
}
