// SPDX-License-Identifier: GPL-2.0-or-later
// The program's fixed screens, as its text: written once for the menu
// tests on the test console and for the operator's sessions on a terminal.
// They are golden copies, spelt out here rather than taken from the
// program, so that a change of the program's text shows up as a failure.
#ifndef CHIPBURN_TEST_SCREENS_H
#define CHIPBURN_TEST_SCREENS_H

#include <string>

namespace screens {

// One menu, from its title to the prompt; title is the part's, as the
// title shows it.
inline std::string menu(const std::string &title = "89C2051")
{
    return "\nMENU DI SELEZIONE - PROGRAMMATORE " + title + "\n\n\n"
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
}

// After the first clear, up to the key wait.
const std::string POWER_UP = "\n\nPROCEDURA DI AVVIO!\n\n\n"
                             "Spegni l'alimentazione\n\n"
                             "Inserisci il CHIP\n\n"
                             "Accendi l'alimentazione\n\n"
                             "Premi un tasto per continuare!\n";

// What X shows after its clear, up to its key wait.
const std::string POWER_DOWN = "\n\nPROCEDURA DI CHIUSURA\n\n\n"
                               "Spegni l'alimentazione\n\n"
                               "Togli il CHIP\n\n"
                               "Premi un tasto per continuare!\n";

const std::string ENTER = "\nPremi Enter per continuare...\n";

} // namespace screens

#endif
