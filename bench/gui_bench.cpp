// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn-gui-bench: the window's figures on the bench's real clock, under
// the offscreen platform. In one run, alternately, the one-shot run's -w
// (the whole chipburn-sim) and the window's Write (signature, erase,
// program, verify), each traced: the time from the signature's first port
// access to the verify's last (and its wait) against the sum of the four
// operations' waits, by the same rule for both. During the window's P, its
// progress bar's paints: how many in each second. And the time from asking
// the window to open a 4 KB Intel HEX file to the hex view painted with it.
// A benchmark: it prints figures and fails only when something did not
// run, never on a slow machine.
#include "sequence.h"

#include "../device/device.h"
#include "../device/parts.h"
#include "../gui/hexmodel.h"
#include "../gui/window.h"
#include "../platform/platform.h"
#include "../sim/sim.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { RESET_ACCESSES = 4, SIZE_2051 = 2048, SIZE_4051 = 4096, OPENS = 20 };

static BYTE image[CODE_MAX];

// The four operations of -w: their waits together, and the wait after the
// verify's last access. Both programs skip the image's FF bytes.
static unsigned long long write_bound(unsigned long long *last_wait)
{
    static struct sequence s;
    unsigned long long b = 0;
    seq_signature(&s);
    b += seq_bound(&s);
    seq_erase(&s);
    b += seq_bound(&s);
    seq_program_skipping(&s, image, SIZE_2051);
    b += seq_bound(&s);
    seq_verify(&s);
    b += seq_bound(&s);
    *last_wait = s.after[s.n - 1];
    return b;
}

// From a trace: the ticks from the first access after start-up's reset to
// the last before `tail` accesses at the end (the window's idles after its
// job), plus last_wait; 0 when the trace cannot be read.
static unsigned long long span(const QString &path, int tail, unsigned long long last_wait, int *findings)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    QVector<unsigned long long> t;
    *findings = 0;
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        if (line.contains(" ! ")) {
            (*findings)++;
            continue;
        }
        unsigned long long tick;
        char rw, reg;
        if (sscanf(line.constData(), "%llu %c %c", &tick, &rw, &reg) == 3)
            t << tick;
    }
    int first = RESET_ACCESSES, last = t.size() - 1 - tail;
    if (last <= first)
        return 0;
    return t[last] - t[first] + last_wait;
}

static double cli_write(const QString &dir, unsigned long long bound, unsigned long long last_wait,
                        int *findings)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CHIPBURN_SIM_CLOCK"), QStringLiteral("real"));
    env.insert(QStringLiteral("CHIPBURN_SIM_CHIP"), dir + QStringLiteral("/cli.sim"));
    env.insert(QStringLiteral("CHIPBURN_SIM_TRACE"), dir + QStringLiteral("/cli.trace"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral(SIM_BIN), { QStringLiteral("-q"), QStringLiteral("-w"),
                                       QStringLiteral("image.bin"), QStringLiteral("1") });
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        fprintf(stderr, "chipburn-gui-bench: chipburn-sim -w failed: %s\n", p.readAllStandardError().constData());
        return 0;
    }
    unsigned long long m = span(dir + QStringLiteral("/cli.trace"), 0, last_wait, findings);
    return m ? (double)m / bound : 0;
}

// Paints of the progress bar, with the stage the worker was in.
class PaintCounter : public QObject {
public:
    PaintCounter(Worker *w) : work(w) { clock.start(); }
    QVector<qint64> during; // ms of each paint while P ran
protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            Progress p = work->progress();
            if (p.running && p.stage == STAGE_PROGRAM && p.done > 0 && p.done < p.total)
                during << clock.elapsed();
        }
        return QObject::eventFilter(o, e);
    }
private:
    Worker *work;
    QElapsedTimer clock;
};

struct gui_figures {
    double ratio = 0;
    int findings = 0;
    int min_per_s = 0;  // the fewest paints in any whole second of P
    double per_s = 0;   // paints a second over P
    qint64 max_gap = 0; // ms, the longest time between two paints
};

static gui_figures gui_write(MainWindow *w, const QString &dir, unsigned long long bound,
                             unsigned long long last_wait, int run)
{
    gui_figures g;
    QString trace = QStringLiteral("%1/gui%2.trace").arg(dir).arg(run);
    qputenv("CHIPBURN_SIM_TRACE", QFile::encodeName(trace));
    qputenv("CHIPBURN_SIM_CLOCK", "real");
    QSignalSpy ready(w, &MainWindow::portReady);
    w->portPath()->setText(dir + QStringLiteral("/gui.sim"));
    w->connectPort();
    if (!ready.wait(20000) || !ready.first().first().toBool())
        return g;
    w->model()->setBytes(QByteArray(reinterpret_cast<const char *>(image), SIZE_2051));
    PaintCounter count(w->worker());
    w->progressBar()->installEventFilter(&count);
    QSignalSpy done(w, &MainWindow::jobFinished);
    w->runJob(Job::Write);
    if (!done.wait(120000))
        return g;
    w->progressBar()->removeEventFilter(&count);
    JobResult r = done.first().first().value<JobResult>();
    QSignalSpy closed(w, &MainWindow::portReady);
    w->disconnectPort();
    closed.wait(20000);
    if (r.result != CB_OK)
        return g;
    // After the job the window idles the adapter, and again as it closes
    // the port: two resets at the trace's end that -w does not make.
    unsigned long long m = span(trace, 2 * RESET_ACCESSES, last_wait, &g.findings);
    g.ratio = m ? (double)m / bound : 0;
    const QVector<qint64> &t = count.during;
    if (t.size() >= 2) {
        g.per_s = (t.size() - 1) * 1000.0 / (t.last() - t.first());
        g.min_per_s = INT32_MAX;
        for (int i = 0, j = 0; i < t.size() && t[i] + 1000 <= t.last(); i++) {
            while (j < t.size() && t[j] < t[i] + 1000)
                j++;
            g.min_per_s = std::min(g.min_per_s, j - i);
        }
        for (int i = 1; i < t.size(); i++)
            g.max_gap = std::max(g.max_gap, t[i] - t[i - 1]);
    }
    return g;
}

// Open a 4 KB Intel HEX file and paint the view: the median of OPENS, ms.
static double open_hex(MainWindow *w, const QString &dir)
{
    w->setPart(find_part("at89c4051"));
    QString bin = dir + QStringLiteral("/big.bin"), hex = dir + QStringLiteral("/big.hex");
    QFile f(bin);
    if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char *>(image), SIZE_4051) != SIZE_4051)
        return -1;
    f.close();
    if (QProcess::execute(QStringLiteral("objcopy"), { QStringLiteral("-I"), QStringLiteral("binary"),
            QStringLiteral("-O"), QStringLiteral("ihex"), bin, hex }) != 0)
        return -1;
    QVector<double> ms;
    for (int i = 0; i < OPENS; i++) {
        w->model()->setBytes(QByteArray(SIZE_4051, (char)0xFF));
        QApplication::processEvents();
        QSignalSpy loaded(w, &MainWindow::fileLoaded);
        QElapsedTimer t;
        t.start();
        w->openFile(hex);
        if (!loaded.wait(5000) || !loaded.first().first().toBool())
            return -1;
        w->hexView()->viewport()->repaint();
        ms << t.nsecsElapsed() / 1e6;
        if (memcmp(w->model()->bytes().constData(), image, SIZE_4051) != 0)
            return -1;
    }
    std::sort(ms.begin(), ms.end());
    return ms[OPENS / 2];
}

int main(int argc, char **argv)
{
    int runs = 3;
    bool quick = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else {
            fputs("usage: chipburn-gui-bench [--quick] [--runs N]\n"
                  "  --quick   no programming on the real clock: the file figure only\n"
                  "  --runs N  -w and the window's Write N times each, alternately (default 3)\n",
                  stderr);
            return 64;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    QApplication app(argc, argv);
    for (int i = 0; i < CODE_MAX; i++)
        image[i] = (BYTE)((i * 7 + (i >> 8) * 13) & 0xFF);
    QFile f(dir.path() + QStringLiteral("/image.bin"));
    if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char *>(image), SIZE_2051) != SIZE_2051)
        return 1;
    f.close();

    MainWindow::Options o;
    MainWindow w(o);
    w.confirm = [](const QString &, const QString &) { return true; };
    w.alert = [](const QString &t, const QString &x) {
        fprintf(stderr, "chipburn-gui-bench: %s: %s\n", qPrintable(t), qPrintable(x));
    };
    w.portChoice()->setCurrentIndex(3);
    w.resize(1180, 760);
    w.show();

    int failed = 0;
    unsigned long long last_wait;
    unsigned long long bound = write_bound(&last_wait);
    printf("write_bound_ms %.1f\n", bound * 1000.0 / TICK_HZ);
    for (int run = 0; run < (quick ? 0 : runs); run++) {
        // Each first in turn, so that neither has the quieter half.
        int cf = 0;
        double c = 0;
        gui_figures g;
        if (run % 2 == 0) {
            c = cli_write(dir.path(), bound, last_wait, &cf);
            g = gui_write(&w, dir.path(), bound, last_wait, run);
        } else {
            g = gui_write(&w, dir.path(), bound, last_wait, run);
            c = cli_write(dir.path(), bound, last_wait, &cf);
        }
        if (c == 0 || g.ratio == 0)
            failed = 1;
        printf("run %d: cli_write_ratio %.5f cli_findings %d gui_write_ratio %.5f gui_findings %d "
               "gui_paints_per_s %.1f gui_min_paints_in_a_second %d gui_longest_gap_ms %lld\n",
               run + 1, c, cf, g.ratio, g.findings, g.per_s, g.min_per_s, (long long)g.max_gap);
        fflush(stdout);
    }
    double open_ms = open_hex(&w, dir.path());
    if (open_ms < 0)
        failed = 1;
    printf("open_4k_hex_and_paint_ms %.2f\n", open_ms);
    w.close();
    return failed;
}
