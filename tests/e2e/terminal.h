// SPDX-License-Identifier: GPL-2.0-or-later
// An operator at a terminal: runs chipburn-sim under a pseudo-terminal in
// a scratch folder, types, and reads the screen.
//
// The program runs as the foreground job of a small shell of our own (a
// forked process that owns the terminal's session), so that a stop signal
// really stops it, as it would under a login shell, and the shell reports
// the stop.
//
// It waits as an operator at the terminal would: on what the screen shows,
// on the keys the program has not yet read (the terminal's input queue)
// and on the terminal's settings (what stty shows), never on what the
// program does inside.
#ifndef CHIPBURN_E2E_TERMINAL_H
#define CHIPBURN_E2E_TERMINAL_H

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

std::string sim_binary();
// env, then the sanitizers' options of this process (ASAN_OPTIONS,
// UBSAN_OPTIONS), for a program the tests start.
std::vector<std::string> with_sanitizer_options(std::vector<std::string> env);
// The strings as execve takes them, ended by a null pointer; valid while v
// lives unchanged.
std::vector<char *> exec_strings(std::vector<std::string> &v);

// A folder of its own under /tmp, removed with everything in it.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    void put(const std::string &name, const std::vector<unsigned char> &bytes) const;
    std::vector<unsigned char> get(const std::string &name) const;
    bool exists(const std::string &name) const;

private:
    std::string path_;
};

// How the program ended, as its shell saw it.
struct Outcome {
    enum Kind { RUNNING, EXITED, KILLED, STOPPED } kind = RUNNING;
    int value = 0; // exit status, or the signal
    std::string str() const;
};

struct Launch {
    std::vector<std::string> args{"1"};
    std::vector<std::string> env{"CHIPBURN_SIM_CLOCK=virtual"};
    bool echo = true;   // the terminal echoes what is typed
    bool canonical = true; // the terminal's canonical mode (line editing)
    bool intr_undef = false; // no interrupt character (stty intr undef)
    bool xoff = false;  // output held (Ctrl-S) before the program starts
    std::vector<int> ignored; // signals the program is started with ignored
    // A stopped program stays stopped until the test continues it (as a
    // job does until fg), and the shell reports nothing; otherwise the
    // shell reports the stop and kills it.
    bool stays_stopped = false;
    // A background job (cmd &): a process group of its own, the terminal
    // left to the shell's, until foreground().
    bool background = false;
    bool input_null = false; // standard input /dev/null (cmd </dev/null)
};

class Terminal {
public:
    Terminal(const Scratch &dir, const Launch &how = Launch());
    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // Waits until `needle` appears after the read position; returns the
    // text from the read position to the end of the needle and moves the
    // read position there. Fails the test (and returns "") on a time-out or
    // when the program ends first.
    std::string expect(const std::string &needle, double seconds = 20);
    // True if `needle` shows up within `seconds`; the read position moves
    // only if it does.
    bool sees(const std::string &needle, double seconds);
    void type(const std::string &keys);
    // Waits, as an operator does before typing, until the run has settled:
    // nothing new on the screen, every key typed so far taken by the
    // program (the terminal's input queue empty) and the terminal's
    // settings left as they are, all for a while (QUIET), with the settings
    // as `mode` wants them. False on a time-out or when the program ends.
    bool settle(const std::function<bool(const struct termios &)> &mode, double seconds = 20);
    // The run settled (fails the test otherwise), whatever the settings.
    void wait_input();
    // The run settled at a key wait: the terminal takes single keys
    // (canonical mode and echo off). A key typed before the wait turns
    // them off would meet the terminal's own echo and line editing.
    void wait_key();
    // The run settled at a line read: the terminal edits lines and echoes,
    // as a line read turns it even on a terminal left raw.
    void wait_line();
    // wait_key, then type; wait_line, then type.
    void key(const std::string &keys);
    void line(const std::string &keys);
    static constexpr double QUIET = 0.1; // seconds
    // Holds the program's output from now on, as a stopped terminal does;
    // resume_output lets it (and output held by Launch::xoff) flow again.
    void hold_output();
    void resume_output();
    void signal(int sig);
    // As fg in the shell: the terminal given to the program's process
    // group, which is continued.
    void foreground();
    // The terminal's settings changed as stty from another job would.
    void change(const std::function<void(struct termios &)> &how);
    // Closes the terminal's master side: the line hangs up.
    void hang_up();
    // Reads what comes for `seconds` (the program keeps running).
    void idle(double seconds);
    // Waits for the program to end; the outcome is also checked by ended().
    Outcome wait(double seconds = 20);
    Outcome outcome() const { return outcome_; }

    struct termios settings() const;
    // The settings the program found when it started.
    const struct termios &initial() const { return initial_; }
    pid_t pid() const { return pid_; }
    // All text written so far as the terminal shows it: control sequences
    // taken out, line ends as "\n", a carriage return back to the start of
    // the line, where what follows overwrites it and an erase-line
    // ("\033[K") clears the rest of it.
    const std::string &text() const { return text_; }
    // Every byte written so far, as it came.
    const std::string &raw() const { return raw_; }
    // The text since the last screen clear.
    std::string screen() const;
    // The control sequences understood so far, in order: "blue", "normal",
    // "clear"; anything else as "?<sequence>".
    const std::vector<std::string> &controls() const { return controls_; }
    int clears() const;
    // Process state letter from /proc (R, S, T, ...), or 0 once gone.
    char state() const;
    // The terminal's foreground process group, as the program sees it.
    pid_t foreground_group() const;
    // What the program has still to read of what was typed, in bytes: in
    // canonical mode, of the lines ended; -1 if the terminal does not tell.
    int input_queue() const;

private:
    void pump(int timeout_ms);
    void feed(const char *p, size_t n);
    void control(const std::string &seq);

    int master_ = -1;
    int slave_ = -1;   // kept open: settings stay readable after the end
    int report_ = -1;  // the shell's reports
    pid_t shell_ = -1;
    pid_t pid_ = -1;
    Outcome outcome_;
    struct termios initial_;
    std::string text_;
    std::string raw_;
    size_t cursor_ = 0; // where the next character goes in text_
    size_t pos_ = 0;
    size_t last_clear_ = 0;
    std::vector<std::string> controls_;
    std::string esc_; // an escape sequence being received
};

bool same_settings(const struct termios &a, const struct termios &b);
std::string describe(const struct termios &t);

// The bench's chip file: 2048 code bytes and the lock byte.
std::vector<unsigned char> chip_file(const std::vector<unsigned char> &code, int lock = 0);
std::vector<unsigned char> pattern(unsigned seed); // 2048 varied bytes

#endif
