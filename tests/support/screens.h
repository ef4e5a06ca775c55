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

// The same screens in English (LANGUAGE=en), as golden copies of their
// own: the layout is the Italian one, the menu's letters at column 24.
namespace en {

inline std::string menu(const std::string &title = "89C2051")
{
    return "\nSELECTION MENU - " + title + " PROGRAMMER\n\n\n"
           "Erase the Chip\t\tC\n"
           "Read the Chip\t\tR\n"
           "Load a File\t\tL\n"
           "Dump the Memory\t\tD\n"
           "Clear the Memory\tZ\n"
           "Program the Chip\tP\n"
           "Verify the Chip\t\tV\n"
           "Save to a File\t\tS\n"
           "Blank Check\t\tB\n"
           "Read the Signature\tJ\n"
           "Write Lock Bit 1\tM\n"
           "Write Lock Bit 2\tN\n"
           "Exit\t\t\tX\n\n\n"
           "Choose a letter: ";
}

const std::string POWER_UP = "\n\nSTART-UP PROCEDURE!\n\n\n"
                             "Switch the power off\n\n"
                             "Insert the CHIP\n\n"
                             "Switch the power on\n\n"
                             "Press a key to continue!\n";

const std::string POWER_DOWN = "\n\nSHUT-DOWN PROCEDURE\n\n\n"
                               "Switch the power off\n\n"
                               "Remove the CHIP\n\n"
                               "Press a key to continue!\n";

const std::string ENTER = "\nPress Enter to continue...\n";
const std::string KEY = "\nPress a key to continue\n"; // the pages of D and V

} // namespace en

// Words of the Italian texts that no English text has: none of them may
// show up in what the program says in English.
const char *const ITALIAN_WORDS[] = {
    "Premi", "Chip cancellato", "Attendere", "Verifica", "mancano", "Spegni", "Accendi",
    "Inserisci", "Togli", "Seleziona", "Riga ", "Nome del", "Memoria", "dispositivo",
    "programmato", "impossibile", "Uso:", "Porta", "porta", "fallit", "riusciti", "zoccolo",
    "procedo", "Cancella", "Leggi", "Scrivi", "Esci", " e' ", "nessun", "Attenzione", "byte dei",
    "Azioni", "Stato di uscita", "banco", "impostazion", "Manuale", "PROCEDURA", "continuare",
};

} // namespace screens

#endif
