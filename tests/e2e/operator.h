// SPDX-License-Identifier: GPL-2.0-or-later
// The screens and the moves an operator makes, shared by the sessions.
#ifndef CHIPBURN_E2E_OPERATOR_H
#define CHIPBURN_E2E_OPERATOR_H

#include "terminal.h"

#include <string>
#include <vector>

extern const std::string POWER_UP;   // the screen after the first clear
extern const std::string MENU;       // one menu screen, up to the prompt
extern const std::string POWER_DOWN; // the screen X shows before its key
extern const std::string PROMPT;     // "Seleziona una lettera: "
extern const std::string ENTER;      // the Enter wait's text
extern const std::string KEY;        // a key wait prompt of the dump

// Power-up screen, any key, first menu (the AT89C2051's unless another
// menu screen is given: screens::menu(title)).
void power_up(Terminal &t, const std::string &key = " ", const std::string &menu = MENU);
// Types a menu answer and waits for the Enter wait that ends the command;
// returns what the command wrote.
std::string command(Terminal &t, const std::string &line);
// Enter at an Enter wait, then the next menu.
void enter(Terminal &t, const std::string &menu = MENU);
// X, the power-down screen, a key: expects exit status 0.
void leave(Terminal &t);
// The longest P on the real clock may take: about 9 s on an idle machine,
// far longer on one whose processors are taken by others.
constexpr double P_REAL_SECONDS = 150;
// text without the warning that P may add on the real clock, where the
// machine can stretch pulses past 110 us ("Attenzione: N impulsi ...\n", "1 impulso" for one).
std::string without_long_pulses(const std::string &text);
// The progress line's updates that P wrote to the terminal (raw, from P's
// answer on), between its line text ("...\n", its "\n" on the terminal
// "\r\n") and its done text: each "\r<line>\033[K", the last the erase
// "\r\033[K". The lines, or nothing and a failure where the text has
// another form.
std::vector<std::string> progress_lines(const std::string &raw, const std::string &text,
                                        const std::string &done);

// A run with no terminal: standard input from a pipe (given whole), a file
// or /dev/null, standard output into a file.
struct ScriptResult {
    int status = -1; // exit status, or -signal
    std::string out;
};
enum ScriptInput { PIPE, FILE_IN, DEV_NULL };
// Runs argv in dir with the input and the environment env (and PATH with
// dir/bin first, and the sanitizers' options).
ScriptResult run_script(const Scratch &dir, std::vector<std::string> argv, const std::string &input,
                        ScriptInput how = PIPE,
                        std::vector<std::string> env = {"CHIPBURN_SIM_CLOCK=virtual"});

#endif
