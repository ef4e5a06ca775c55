// SPDX-License-Identifier: GPL-2.0-or-later
// CHIPBURN.COM at the keyboard: DOSBox on a private X server, keys typed
// through XTEST (they pass DOSBox's keyboard controller, its BIOS keyboard
// interrupt and buffer, INT 16h and INT 21h, as a real keyboard's do), and
// the screen read back from screenshots after every step. Each step waits
// for the screen it expects, up to a bound, so a slow machine only makes
// the run slower. menu.png in the work folder is the menu as it looked.
#include "screen.h"
#include "xsession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using clock = std::chrono::steady_clock;

const int STEP_LIMIT = 60; // seconds for one step's screen to come

std::string work(const std::string &name)
{
    return std::string(KBD_WORK) + "/" + name;
}

bool write_file(const std::string &name, const std::string &text)
{
    std::ofstream out(work(name), std::ios::binary);
    out << text;
    return out.good();
}

bool copy_file(const std::string &from, const std::string &name)
{
    std::ifstream in(from, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return in.good() && write_file(name, s.str());
}

std::string read_file(const std::string &name)
{
    std::ifstream in(work(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The characters whose glyphs the run learns, one text row each.
std::vector<std::string> font_lines()
{
    std::string a, b;
    for (char c = '!'; c < 'P'; c++)
        a += c;
    for (char c = 'P'; c <= '~'; c++)
        b += c;
    return { a, b };
}

// ERRORLEVEL n holds for every status of n or more: the last line written
// is the status.
std::string record_status(const std::string &file)
{
    return "IF NOT ERRORLEVEL 1 ECHO 0>> " + file + "\r\n" +
           "IF ERRORLEVEL 1 ECHO 1>> " + file + "\r\n" +
           "IF ERRORLEVEL 2 ECHO 2-254>> " + file + "\r\n" +
           "IF ERRORLEVEL 255 ECHO 255>> " + file + "\r\n";
}

// The font's characters on a cleared screen, held by PAUSE until the glyphs
// are learnt; then CHIPBURN at the keyboard between two PCSTATEs.
bool write_work(std::string *err)
{
    if (system(("rm -rf '" + std::string(KBD_WORK) + "' && mkdir -p '" + KBD_WORK + "'")
                   .c_str()) != 0) {
        *err = "cannot make " + std::string(KBD_WORK);
        return false;
    }
    std::string font;
    for (const std::string &l : font_lines())
        font += l + "\r\n";
    std::string bat = "@ECHO OFF\r\nCLS\r\nTYPE FONT.TXT\r\nPAUSE\r\n"
                      "PCSTATE > BEFORE.TXT\r\n"
                      "CHIPBURN 1\r\n" +
                      record_status("KBD.ST") +
                      "PCSTATE > AFTER.TXT\r\n"
                      "ECHO done> DONE.TXT\r\n";
    // As run-dosbox.sh's, with keys taken by their symbols (the keycodes of
    // the X server need not be a PC keyboard's) and no keyboard layout.
    std::string conf = "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n"
                       "usescancodes=false\n"
                       "[dosbox]\nmachine=svga_s3\nmemsize=4\n"
                       "[cpu]\ncore=auto\ncycles=max\n"
                       "[mixer]\nnosound=true\n[midi]\nmpu401=none\nmididevice=none\n"
                       "[sblaster]\nsbtype=none\noplmode=none\n[gus]\ngus=false\n"
                       "[speaker]\npcspeaker=false\ntandy=off\ndisney=true\n"
                       "[joystick]\njoysticktype=none\n"
                       "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\n"
                       "serial4=disabled\n"
                       "[dos]\nems=false\nkeyboardlayout=none\n[ipx]\nipx=false\n"
                       "[autoexec]\nmount c \"" +
                       std::string(KBD_WORK) + "\"\nc:\ncall RUN.BAT\nexit\n";
    if (!copy_file(CHIPBURN_COM, "CHIPBURN.COM") || !copy_file(PCSTATE_COM, "PCSTATE.COM") ||
        !write_file("FONT.TXT", font) || !write_file("RUN.BAT", bat) ||
        !write_file("dosbox.conf", conf)) {
        *err = "cannot write the work folder";
        return false;
    }
    return true;
}

std::string pad(std::string s, size_t col)
{
    s.resize(col > s.size() ? col : s.size(), ' ');
    return s;
}

// The screen of the menu pass that waits for its answer, with typed as
// echoed after the prompt.
std::vector<std::string> menu_screen(const std::string &typed)
{
    static const char *const ITEMS[][2] = {
        { "Cancella il Chip", "C" },   { "Leggi il Chip", "R" },
        { "Carica il File", "L" },     { "Dump della Memoria", "D" },
        { "Cancella la Memoria", "Z" }, { "Programma il Chip", "P" },
        { "Verifica il Chip", "V" },   { "Salva su File", "S" },
        { "Blank Check", "B" },        { "Leggi Signature", "J" },
        { "Scrivi Lock Bit 1", "M" },  { "Scrivi Lock Bit 2", "N" },
        { "Esci", "X" },
    };
    std::vector<std::string> rows(screen::ROWS);
    rows[1] = "MENU DI SELEZIONE - PROGRAMMATORE 89C2051";
    for (size_t i = 0; i < sizeof ITEMS / sizeof ITEMS[0]; i++)
        rows[4 + i] = pad(ITEMS[i][0], 24) + ITEMS[i][1]; // the tab stop of column 24
    rows[19] = "Seleziona una lettera: " + typed;
    rows[19].erase(rows[19].find_last_not_of(' ') + 1);
    return rows;
}

std::string show(const std::vector<std::string> &rows)
{
    std::string s;
    for (size_t i = 0; i < rows.size(); i++)
        s += (i < 10 ? " " : "") + std::to_string(i) + "|" + rows[i] + "\n";
    return s;
}

bool contains(const std::vector<std::string> &rows, const std::string &text)
{
    for (const std::string &r : rows) {
        if (r.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// PCSTATE's fields that a run must leave as it found them.
std::string machine_state(const std::string &file)
{
    std::istringstream in(read_file(file));
    std::string field, kept;
    while (in >> field) {
        if (field.rfind("V", 0) == 0 || field.rfind("PIT=", 0) == 0)
            kept += field + " ";
    }
    return kept;
}

class DosKeyboard : public ::testing::Test {
protected:
    pid_t xserver = -1;
    pid_t dosbox = -1;
    std::string window;
    screen::font font;
    std::vector<std::string> last; // the screen last read

    void TearDown() override
    {
        xs::stop(dosbox);
        xs::stop(xserver);
    }

    bool read_screen(xs::image *img)
    {
        if (!xs::shot(window, img))
            return false;
        last = screen::text(*img, font);
        return true;
    }

    // Waits until the screen shows what ok accepts. On failure the last
    // screenshot is kept as failed-STEP.png.
    ::testing::AssertionResult wait_for(const std::string &step,
                                        bool (*ok)(const std::vector<std::string> &,
                                                   const void *),
                                        const void *arg)
    {
        clock::time_point until = clock::now() + std::chrono::seconds(STEP_LIMIT);
        xs::image img;
        do {
            if (!xs::running(dosbox))
                return ::testing::AssertionFailure() << step << ": DOSBox ended";
            if (read_screen(&img) && ok(last, arg))
                return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (clock::now() < until);
        bool kept = xs::save_png(window, work("failed-" + step + ".png"));
        return ::testing::AssertionFailure()
               << step << ": the screen did not come within " << STEP_LIMIT << " s"
               << (kept ? " (failed-" + step + ".png)" : "") << "; last seen:\n"
               << show(last);
    }

    ::testing::AssertionResult wait_screen(const std::string &step,
                                           const std::vector<std::string> &want)
    {
        ::testing::AssertionResult r = wait_for(
            step,
            [](const std::vector<std::string> &rows, const void *w) {
                return rows == *static_cast<const std::vector<std::string> *>(w);
            },
            &want);
        if (!r)
            r << "wanted:\n" << show(want);
        return r;
    }

    ::testing::AssertionResult wait_text(const std::string &step,
                                         const std::vector<std::string> &texts)
    {
        return wait_for(
            step,
            [](const std::vector<std::string> &rows, const void *t) {
                for (const std::string &s : *static_cast<const std::vector<std::string> *>(t)) {
                    if (!contains(rows, s))
                        return false;
                }
                return true;
            },
            &texts);
    }

    // Up to the glyphs learnt from FONT.TXT, which PAUSE holds on screen.
    void start()
    {
        std::string err;
        ASSERT_TRUE(write_work(&err)) << err;
        xserver = xs::start_xserver(&err);
        ASSERT_GT(xserver, 0) << err;
        dosbox = xs::spawn({ DOSBOX, "-conf", work("dosbox.conf"), "-exit" },
                           { "HOME=" + std::string(KBD_WORK), "SDL_AUDIODRIVER=dummy" },
                           work("dosbox.log"));
        ASSERT_GT(dosbox, 0);
        window = xs::find_window("DOSBox", STEP_LIMIT);
        ASSERT_FALSE(window.empty()) << "no DOSBox window; see dosbox.log";
        ASSERT_TRUE(xs::focus(window));

        // The font is on screen once PAUSE's line below it is.
        std::vector<std::string> lines = font_lines();
        clock::time_point until = clock::now() + std::chrono::seconds(STEP_LIMIT);
        xs::image img;
        for (;;) {
            ASSERT_TRUE(xs::running(dosbox)) << "DOSBox ended; see dosbox.log";
            ASSERT_LT(clock::now(), until) << "FONT.TXT and PAUSE did not appear";
            if (xs::shot(window, &img) && screen::learn(img, lines, &font, &err)) {
                last = screen::text(img, font);
                if (last[0] == lines[0] && last[1] == lines[1] &&
                    last[2].rfind("Press any key", 0) == 0)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(xs::keys({ "space" })); // PAUSE
    }
};

TEST_F(DosKeyboard, KeyWaitsAndLinesAsTyped)
{
    start();
    if (HasFatalFailure())
        return;

    // The power-up key wait, on the blue screen.
    ASSERT_TRUE(wait_text("power-up", { "PROCEDURA DI AVVIO!", "Premi un tasto per continuare!" }));
    xs::image img;
    ASSERT_TRUE(xs::shot(window, &img));
    EXPECT_EQ(screen::background(img), 0x0000AAu) << "the screen is not blue";

    // An extended key is one key: Down (0, then scan code 50h, 'P') leaves
    // nothing for the menu's line, whose echo would show it.
    ASSERT_TRUE(xs::keys({ "Down" }));
    ASSERT_TRUE(wait_screen("menu", menu_screen("")));
    EXPECT_TRUE(xs::save_png(window, work("menu.png")));

    // Lines whose first character is a control character or an extended
    // key redraw the menu and run nothing, whatever follows: a tab (echoed
    // to the next tab stop), Esc (^[), Down (^[, as a terminal begins it),
    // Ctrl-C (^C: it does not end the program).
    struct {
        const char *step;
        std::vector<std::string> keys;
        const char *echo;
    } const FIRST[] = {
        { "tab-first", { "Tab", "c" }, " c" },
        { "esc-first", { "Escape", "c" }, "^[c" },
        { "extended-first", { "Down", "p" }, "^[p" },
        { "ctrl-c-first", { "ctrl+c", "c" }, "^Cc" },
    };
    for (const auto &t : FIRST) {
        ASSERT_TRUE(xs::keys(t.keys));
        ASSERT_TRUE(wait_screen(t.step, menu_screen(t.echo)));
        ASSERT_TRUE(xs::keys({ "Return" }));
        ASSERT_TRUE(wait_screen(std::string(t.step) + "-redrawn", menu_screen("")));
    }

    // Ctrl-Break does nothing and puts nothing into the line; Backspace
    // takes back a control character's two columns and a tab's eight.
    ASSERT_TRUE(xs::keys({ "ctrl+Pause", "q", "Tab", "Escape" }));
    ASSERT_TRUE(wait_screen("typed", menu_screen("q        ^[")));
    ASSERT_TRUE(xs::keys({ "BackSpace" }));
    ASSERT_TRUE(wait_screen("erased-esc", menu_screen("q")));
    ASSERT_TRUE(xs::keys({ "BackSpace", "BackSpace", "z" }));
    ASSERT_TRUE(wait_screen("erased-all", menu_screen("z")));

    // What is left, z, runs Z; its Enter wait takes Ctrl-C and Ctrl-Break
    // as nothing but text.
    ASSERT_TRUE(xs::keys({ "Return" }));
    std::vector<std::string> z = menu_screen("z");
    z[21] = "Memoria caricata con FF!";
    z[23] = "Premi Enter per continuare...";
    ASSERT_TRUE(wait_screen("z", z));
    ASSERT_TRUE(xs::keys({ "ctrl+c", "ctrl+Pause" }));
    z[24] = "^C";
    ASSERT_TRUE(wait_screen("z-ctrl-c", z));
    ASSERT_TRUE(xs::keys({ "Return" }));
    ASSERT_TRUE(wait_screen("z-done", menu_screen("")));

    // X, and an extended key at the power-down key wait ends the run.
    ASSERT_TRUE(xs::keys({ "x", "Return" }));
    ASSERT_TRUE(wait_text("power-down", { "PROCEDURA DI CHIUSURA", "Togli il CHIP",
                                          "Premi un tasto per continuare!" }));
    ASSERT_TRUE(xs::keys({ "Down" }));

    clock::time_point until = clock::now() + std::chrono::seconds(STEP_LIMIT);
    int status = 0;
    while (xs::running(dosbox, &status)) {
        ASSERT_LT(clock::now(), until) << "DOSBox did not end after X";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    dosbox = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "DOSBox status " << status;
    EXPECT_EQ(read_file("DONE.TXT"), "done\r\n") << "RUN.BAT did not reach its end";
    EXPECT_EQ(read_file("KBD.ST"), "0\r\n") << "CHIPBURN's status";
    EXPECT_EQ(machine_state("AFTER.TXT"), machine_state("BEFORE.TXT"));
    EXPECT_NE(machine_state("BEFORE.TXT"), "");
}

} // namespace
