// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn-gui [--port PORT | --sim] [-p PART] [FILE]: the window, on the
// port named (1, 2, LPT2, a ppdev node's path or the bridge's serial device) or on the simulated bench
// (its CHIPBURN_SIM_* settings), with the part and the file named;
// --log FILE appends the log's lines to FILE as well.
#include "window.h"

#include "../device/parts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QIcon>
#include <QRegularExpression>
#include <QStringList>

#include <QSocketNotifier>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../platform/msg.h"

static QString tr_(const char *msgid)
{
    return QString::fromUtf8(_(msgid));
}

// SIGTERM and SIGHUP reach the window's thread through a socket.
static int signal_fd[2] = { -1, -1 };

static void on_signal(int sig)
{
    char c = (char)sig;
    ssize_t n = write(signal_fd[1], &c, 1);
    (void)n; // a full socket already holds a signal for the window
}

[[noreturn]] static void usage_error(const QString &why)
{
    fprintf(stderr, "chipburn-gui: %s\n%s\n", why.toLocal8Bit().constData(),
            _("Uso: chipburn-gui [--port PORTA | --sim] [-p CHIP] [--log FILE] [FILE]"));
    exit(64);
}

int main(int argc, char **argv)
{
    // The texts come from the catalogue of every front end, in the
    // language the environment asks for (platform/linux/msg.cpp; a build's
    // own folder of catalogues through CHIPBURN_LOCALEDIR).
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("chipburn"));
    QApplication::setApplicationName(QStringLiteral("chipburn-gui"));
    QApplication::setApplicationVersion(QStringLiteral(CHIPBURN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.chipburn.chipburn_gui"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.chipburn.chipburn_gui")));

    QCommandLineParser cl;
    cl.setApplicationDescription(tr_("La finestra di chipburn: programma AT89C1051, AT89C2051 e "
                                     "AT89C4051 con un adattatore sulla porta parallela."));
    QCommandLineOption port(QStringList{ QStringLiteral("port"), QStringLiteral("P") },
                            tr_("la porta: 1, 2, LPT2, il percorso di un dispositivo ppdev o il dispositivo seriale del ponte"),
                            tr_("PORTA"));
    QCommandLineOption sim(QStringLiteral("sim"),
                           tr_("il banco simulato (le impostazioni CHIPBURN_SIM_*)"));
    QCommandLineOption part(QStringList{ QStringLiteral("p"), QStringLiteral("part") },
                            tr_("il chip: at89c1051, at89c2051 o at89c4051"), tr_("CHIP"));
    QCommandLineOption logTo(QStringLiteral("log"), tr_("aggiunge anche a FILE ogni riga del registro"),
                             tr_("FILE"));
    cl.addOption(port);
    cl.addOption(logTo);
    cl.addOption(sim);
    cl.addOption(part);
    cl.addHelpOption();
    cl.addVersionOption();
    cl.addPositionalArgument(tr_("FILE"), tr_("il file da aprire (raw, Intel HEX o S-record)"));
    if (!cl.parse(app.arguments()))
        usage_error(cl.errorText());
    if (cl.isSet(QStringLiteral("help")))
        cl.showHelp(0);
    if (cl.isSet(QStringLiteral("version")))
        cl.showVersion();

    MainWindow::Options o;
    if (cl.isSet(port) && cl.isSet(sim))
        usage_error(tr_("--port e --sim non vanno insieme"));
    if (cl.isSet(sim)) {
        o.connect = true;
        o.port.kind = PortChoice::Bench;
    } else if (cl.isSet(port)) {
        QString p = cl.value(port);
        o.connect = true;
        if (p.contains(QLatin1Char('/')) || p.startsWith(QLatin1String("serial:"))) {
            o.port.kind = PortChoice::Path;
            o.port.path = p;
        } else {
            // As the other front ends take it: the first digit 1 or 2.
            int at = p.indexOf(QRegularExpression(QStringLiteral("[12]")));
            if (at < 0)
                usage_error(QString::fromUtf8(_("porta sconosciuta: %1")).arg(p));
            o.port.kind = PortChoice::Lpt;
            o.port.lpt = p.at(at) == QLatin1Char('1') ? 1 : 2;
        }
    }
    if (cl.isSet(part)) {
        QByteArray name = cl.value(part).toLatin1();
        o.part = find_part(name.constData());
        if (!o.part)
            usage_error(QString::fromUtf8(_("chip sconosciuto: %1")).arg(cl.value(part)));
    }
    o.logFile = cl.value(logTo);
    QStringList files = cl.positionalArguments();
    if (files.size() > 1)
        usage_error(tr_("un file soltanto"));
    if (!files.isEmpty())
        o.file = files.first();

    MainWindow w(o);
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signal_fd) == 0) {
        QSocketNotifier *n = new QSocketNotifier(signal_fd[0], QSocketNotifier::Read, &w);
        QObject::connect(n, &QSocketNotifier::activated, &w, [&w]() {
            char c;
            if (read(signal_fd[0], &c, 1) == 1)
                w.terminate(c);
        });
        struct sigaction sa = {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        if (sigaction(SIGTERM, &sa, nullptr) != 0 || sigaction(SIGHUP, &sa, nullptr) != 0)
            perror("chipburn-gui: sigaction");
    } else {
        perror("chipburn-gui: socketpair");
    }
    w.show();
    int status = app.exec();
    return w.signalled() ? 128 + w.signalled() : status;
}
