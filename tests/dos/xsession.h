// SPDX-License-Identifier: GPL-2.0-or-later
// A private X server and one program's window on it, for the keyboard
// test of CHIPBURN.COM: Xvfb on a display number that it picks itself,
// keys sent with xdotool through the XTEST extension (they reach the
// program as a real keyboard's do), and screenshots with ImageMagick's
// import.
#ifndef CHIPBURN_TEST_XSESSION_H
#define CHIPBURN_TEST_XSESSION_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace xs {

// 24-bit pixels, row by row, three bytes each (red, green, blue).
struct image {
    int w = 0;
    int h = 0;
    std::vector<unsigned char> rgb;
};

// Runs argv to its end (waited for at most limit seconds, then killed);
// *out gets its standard output. Returns its exit status, or -1 if it
// could not be run or was killed.
int run(const std::vector<std::string> &argv, std::string *out, int limit = 20);

// Starts argv in a process group of its own, with the extra environment
// entries env ("NAME=value") and its output into log. Returns its pid, or
// -1.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &log);
// True while the process runs; once it has ended, *status (if given) is its
// wait status.
bool running(pid_t pid, int *status = nullptr);
// Ends what spawn started: TERM to its group, KILL after 5 s.
void stop(pid_t pid);

// Starts Xvfb and sets DISPLAY for this process and its children. Returns
// its pid, or -1 with *err saying why.
pid_t start_xserver(std::string *err);

// The first window whose name begins with name, waited for up to limit
// seconds; "" when none came.
std::string find_window(const std::string &name, int limit);
// Gives the window the keyboard focus.
bool focus(const std::string &window);
// Presses and releases each key in turn (xdotool key names, "ctrl+c").
bool keys(const std::vector<std::string> &names);
// The window's pixels; false when the shot failed.
bool shot(const std::string &window, image *img);
// The window as a PNG file.
bool save_png(const std::string &window, const std::string &path);

} // namespace xs

#endif
