// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn-gui's window under the offscreen platform, on the simulated
// bench with the virtual clock: each action as the operator gives it (its
// QAction, a key, a click, a drop), with the chip's own state (the bench's
// model, its chip file, its trace and the datasheet checker) looked at
// afterwards. The texts are looked at only where the language is the
// point; the suite runs once in Italian and once in English.
#include "../../gui/hexmodel.h"
#include "../../gui/window.h"
#include "../../device/device.h"
#include "../../device/parts.h"
#include "../../image/image.h"
#include "../../platform/result.h"
#include "../../sim/sim.h"
#ifdef BRIDGE_ELF
#include "../bridge/board.h"
#include <memory>
#endif

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <signal.h>
#include <stdlib.h>

#include "../../platform/msg.h"

static const int WAIT_MS = 20000, CHIP_2051 = 2048, LB1 = 1, LB2 = 2, RST_12V = 12;

// A pattern that no two bytes' neighbours share: a misplaced byte shows.
static QByteArray pattern(int n, int seed = 0)
{
    QByteArray b(n, 0);
    for (int i = 0; i < n; i++)
        b[i] = (char)((i * 7 + (i >> 8) * 13 + seed) & 0xFF);
    return b;
}

static QByteArray code()
{
    return QByteArray(reinterpret_cast<const char *>(sim_code()), sim_size());
}

static void setCode(const QByteArray &b)
{
    memcpy(sim_code(), b.constData(), (size_t)b.size());
}

class WindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir *dir = nullptr;
    MainWindow *w = nullptr;
    QStringList confirmed; // the titles of the questions asked, in order
    QStringList alerts;    // the errors shown
    std::function<bool(const QString &)> answer; // the operator's answer to a question
    // The answers before each chip of a production run, in order; once
    // they are used up, the end. Each may set the bench up for its chip.
    QList<std::function<MainWindow::ChipAnswer()>> chipAnswers;
    QStringList chipQuestions; // what was asked, and whether "again" was offered

    QString path(const QString &name) const { return dir->filePath(name); }

    // A production line: chip (filled in), "%2" the outcome (a pattern),
    // "%3" the seconds.
    static bool lineIs(const QString &line, const QString &chip, const QString &outcome)
    {
        QString re = QRegularExpression::escape(QString(chip).arg(QStringLiteral("XOUTCOMEX"), QStringLiteral("XSECONDSX")));
        re.replace(QStringLiteral("XOUTCOMEX"), outcome).replace(QStringLiteral("XSECONDSX"), QStringLiteral("[0-9]+[.,][0-9]"));
        return QRegularExpression(QLatin1Char('^') + re + QLatin1Char('$')).match(line).hasMatch();
    }

    MainWindow *open(const MainWindow::Options &o = MainWindow::Options())
    {
        w = new MainWindow(o);
        w->confirm = [this](const QString &title, const QString &) {
            confirmed << title;
            return answer ? answer(title) : true;
        };
        w->alert = [this](const QString &title, const QString &text) {
            alerts << title + QLatin1String(": ") + text;
        };
        w->askChip = [this](const QString &, const QString &text, bool again) {
            chipQuestions << text + (again ? QLatin1String(" [again]") : QLatin1String(""));
            return chipAnswers.isEmpty() ? MainWindow::EndProduction : chipAnswers.takeFirst()();
        };
        w->show();
        QApplication::setActiveWindow(w);
        if (!QTest::qWaitForWindowActive(w))
            qWarning("the window did not become active");
        return w;
    }

    // The bench with its chip file in the scratch folder, connected; the
    // power-up procedure confirmed.
    void connectBench()
    {
        w->portChoice()->setCurrentIndex(3);
        w->portPath()->setText(path(QStringLiteral("chip.sim")));
        QSignalSpy ready(w, &MainWindow::portReady);
        w->action(QStringLiteral("connect"))->trigger();
        QVERIFY(ready.wait(WAIT_MS));
        QCOMPARE(ready.first().first().toBool(), true);
        QVERIFY(w->isConnected());
    }

    JobResult run(const char *action)
    {
        QSignalSpy done(w, &MainWindow::jobFinished);
        QAction *a = w->action(QString::fromLatin1(action));
        JobResult none;
        none.result = -1; // no such action, or not enabled, or no end
        if (!a || !a->isEnabled())
            return none;
        a->trigger();
        if (!done.wait(WAIT_MS))
            return none;
        return done.first().first().value<JobResult>();
    }

    bool load(const QString &file)
    {
        QSignalSpy loaded(w, &MainWindow::fileLoaded);
        w->openFile(file);
        return loaded.wait(WAIT_MS) && loaded.first().first().toBool();
    }

    void writeFile(const QString &name, const QByteArray &data)
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(data), (qint64)data.size());
    }

    // The chip file the bench saved: the code bytes and the lock byte.
    QByteArray chipFile()
    {
        QFile f(path(QStringLiteral("chip.sim")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void disconnectBench()
    {
        QSignalSpy ready(w, &MainWindow::portReady);
        w->action(QStringLiteral("disconnect"))->trigger();
        QVERIFY(ready.wait(WAIT_MS));
        QVERIFY(!w->isConnected());
    }

private slots:
    void init()
    {
        dir = new QTemporaryDir;
        QVERIFY(dir->isValid());
        QSettings().clear(); // each test starts as on a first run
        qunsetenv("CHIPBURN_SIM_CHIP");
        qunsetenv("CHIPBURN_SIM_FAULT");
        qunsetenv("CHIPBURN_SIM_TRACE");
        qunsetenv("CHIPBURN_SIM_PART");
        confirmed.clear();
        alerts.clear();
        answer = nullptr;
        chipAnswers.clear();
        chipQuestions.clear();
    }

    void cleanup()
    {
        if (w) {
            w->confirm = [](const QString &, const QString &) { return true; };
            w->close();
            QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), WAIT_MS);
            delete w;
            w = nullptr;
        }
        sim_stop();
        delete dir;
        dir = nullptr;
    }

    // The catalogue: English where the environment asks for it, else the
    // Italian source texts.
    void textsAreInTheLanguageAsked()
    {
        open();
        bool english = qgetenv("LANGUAGE") == "en";
        QCOMPARE(w->action(QStringLiteral("erase"))->text(),
                 english ? QStringLiteral("&Erase chip") : QStringLiteral("&Cancella il chip"));
        QCOMPARE(w->stopButton()->text(), english ? QStringLiteral("&Stop") : QStringLiteral("&Ferma"));
    }

    // Every operation from its action, on a chip set up for it; what the
    // chip holds after, in the model and in its file.
    void everyActionOnTheBench_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("before");   // the chip's code
        QTest::addColumn<int>("lockBefore");
        QTest::addColumn<QByteArray>("buffer");   // the window's image
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("lockAfter");
        QByteArray ff(CHIP_2051, (char)0xFF), p = pattern(CHIP_2051), q = pattern(CHIP_2051, 5);
        QTest::newRow("signature") << QStringLiteral("signature") << p << 0 << ff << (int)CB_OK << p << 0;
        QTest::newRow("erase") << QStringLiteral("erase") << p << LB1 << ff << (int)CB_OK << ff << 0;
        QTest::newRow("blank, erased") << QStringLiteral("blank") << ff << 0 << p << (int)CB_OK << ff << 0;
        QTest::newRow("blank, programmed") << QStringLiteral("blank") << p << 0 << ff << (int)CB_DIFFER << p << 0;
        QTest::newRow("read") << QStringLiteral("read") << p << 0 << ff << (int)CB_OK << p << 0;
        QTest::newRow("write") << QStringLiteral("write") << q << 0 << p << (int)CB_OK << p << 0;
        QTest::newRow("program") << QStringLiteral("program") << ff << 0 << p << (int)CB_OK << p << 0;
        QTest::newRow("verify") << QStringLiteral("verify") << p << 0 << p << (int)CB_OK << p << 0;
        QTest::newRow("lock 1") << QStringLiteral("lock1") << p << 0 << p << (int)CB_OK << p << LB1;
        QTest::newRow("lock 2") << QStringLiteral("lock2") << p << LB1 << p << (int)CB_OK << p << (LB1 | LB2);
    }

    void everyActionOnTheBench()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, before);
        QFETCH(int, lockBefore);
        QFETCH(QByteArray, buffer);
        QFETCH(int, result);
        QFETCH(QByteArray, after);
        QFETCH(int, lockAfter);
        open();
        connectBench();
        setCode(before);
        sim_set_lock((BYTE)lockBefore);
        w->model()->setBytes(buffer);
        JobResult r = run(action.toLatin1().constData());
        QCOMPARE(r.result, result);
        QVERIFY(code() == after);
        QCOMPARE((int)sim_lock(), lockAfter);
        QCOMPARE(sim_nfindings(), 0);
        QVERIFY(sim_rst() != RST_12V);
        // Read fills the buffer; every other job leaves it as it was.
        QVERIFY(w->model()->bytes() == (action == QLatin1String("read") ? before : buffer));
        if (action == QLatin1String("signature"))
            QCOMPARE(QString::fromLatin1(r.found->name), QStringLiteral("AT89C2051"));
        if (action == QLatin1String("write")) {
            QCOMPARE(r.steps.size(), 4); // signature, erase, program, verify
            QCOMPARE((int)r.steps.last().step, (int)Step::Verify);
        }
        disconnectBench();
        QCOMPARE(chipFile(), after + QByteArray(1, (char)lockAfter));
        // Power-up before the first job, power-down after the last; a
        // lock bit is asked for first.
        QCOMPARE(confirmed.size(), action.startsWith(QLatin1String("lock")) ? 3 : 2);
    }

#ifdef BRIDGE_ELF
    // The bridge as the window's port: its serial device in the device
    // field, the firmware in simavr on the bench; Write, then Read back.
    void writeAndReadOnTheBridge()
    {
        sim_settings s;
        memset(&s, 0, sizeof s);
        s.virtual_clock = 1;
        QCOMPARE(sim_start(&s), 0);
        std::unique_ptr<Board> board(new Board(BRIDGE_ELF));
        open();
        w->portChoice()->setCurrentIndex(2);
        w->portPath()->setText(QString::fromStdString(board->device()));
        QSignalSpy ready(w, &MainWindow::portReady);
        w->action(QStringLiteral("connect"))->trigger();
        QVERIFY(ready.wait(WAIT_MS));
        QCOMPARE(ready.first().first().toBool(), true);
        QByteArray p = pattern(CHIP_2051);
        w->model()->setBytes(p);
        JobResult r = run("write");
        QCOMPARE(r.result, (int)CB_OK);
        QCOMPARE(r.steps.size(), 4); // signature, erase, program, verify
        w->model()->setBytes(QByteArray(CHIP_2051, 0));
        r = run("read");
        QCOMPARE(r.result, (int)CB_OK);
        QVERIFY(w->model()->bytes() == p);
        QSignalSpy gone(w, &MainWindow::portReady);
        w->action(QStringLiteral("disconnect"))->trigger();
        QVERIFY(gone.wait(WAIT_MS));
        board->inspect([&](const Board::seen &seen) {
            QVERIFY(code() == p);
            QCOMPARE(sim_nfindings(), 0);
            QCOMPARE((int)seen.lost, 0);
            QCOMPARE((int)sim_latch(), 0xF7); // idle once the window let the port go
        });
        board.reset();
        QCOMPARE(confirmed.size(), 2); // power-up, power-down
    }
#endif

    // Stop during P, pressed while the job waits at byte 100: the bytes
    // before it written, none after, none half written, RST back from
    // 12 V, no rule of the datasheet broken, the adapter idle.
    void stopDuringProgramEndsCleanly()
    {
        qputenv("CHIPBURN_SIM_TRACE", path(QStringLiteral("bench.trace")).toLocal8Bit());
        open();
        connectBench();
        QByteArray p = pattern(CHIP_2051);
        w->model()->setBytes(p);
        w->worker()->pauseAt(STAGE_PROGRAM, 100);
        QSignalSpy done(w, &MainWindow::jobFinished);
        w->action(QStringLiteral("program"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w->worker()->paused(), WAIT_MS);
        QVERIFY(w->stopButton()->isEnabled());
        QTest::mouseClick(w->stopButton(), Qt::LeftButton);
        QVERIFY(done.wait(WAIT_MS));
        JobResult r = done.first().first().value<JobResult>();
        QCOMPARE(r.result, (int)CB_STOPPED);
        QCOMPARE(r.steps.last().result, (int)CB_STOPPED);
        QVERIFY(code().left(100) == p.left(100));
        QVERIFY(code().mid(100) == QByteArray(CHIP_2051 - 100, (char)0xFF));
        // A pulse for each byte before the stop but those that are FF in
        // the image (the pattern has one there), as -w gives them.
        QCOMPARE((int)sim_counts()->writes, 100 - (int)p.left(100).count((char)0xFF));
        QVERIFY(p.left(100).contains((char)0xFF));
        QVERIFY(sim_rst() != RST_12V);
        QCOMPARE((int)sim_latch(), 0xF7); // idle
        QCOMPARE(sim_nfindings(), 0);
        disconnectBench();
        QCOMPARE(chipFile().left(CHIP_2051), code());
        // The trace: 100 programming pulses, and the last access leaves
        // PROG high with the adapter idle.
        QFile t(path(QStringLiteral("bench.trace")));
        QVERIFY(t.open(QIODevice::ReadOnly));
        QString trace = QString::fromLatin1(t.readAll());
        QCOMPARE(trace.count(QStringLiteral(" ! ")), 0);
        QRegularExpression ctrl(QStringLiteral("W C ([0-9A-F]{2})\n"));
        QString last;
        for (auto m = ctrl.globalMatch(trace); m.hasNext();)
            last = m.next().captured(1);
        QCOMPARE(last.toUInt(nullptr, 16) & 0x04u, 0x04u); // PROG high
    }

    // Closing the window during P stops at the next byte; the safe ending
    // and the power-down procedure come before the window goes.
    void closingDuringProgramStopsFirst()
    {
        open();
        connectBench();
        w->model()->setBytes(pattern(CHIP_2051));
        w->worker()->pauseAt(STAGE_PROGRAM, 10);
        w->action(QStringLiteral("program"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w->worker()->paused(), WAIT_MS);
        QVERIFY(!w->close()); // not yet: the job and the port first
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), WAIT_MS);
        QVERIFY(!w->isConnected());
        QCOMPARE(confirmed.size(), 2); // power-up, power-down
        QVERIFY(chipFile().left(10) == pattern(CHIP_2051).left(10));
        QVERIFY(chipFile().mid(10, CHIP_2051 - 10) == QByteArray(CHIP_2051 - 10, (char)0xFF));
        QCOMPARE(sim_nfindings(), 0);
    }

    // A stop signal during P: the job stops at the next byte, the port is
    // given back, the power-down procedure goes to the log (nobody may be
    // there to answer a dialog), and the window closes.
    void stopSignalDuringProgramClosesCleanly()
    {
        open();
        connectBench();
        w->model()->setBytes(pattern(CHIP_2051));
        w->worker()->pauseAt(STAGE_PROGRAM, 20);
        w->action(QStringLiteral("program"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w->worker()->paused(), WAIT_MS);
        w->terminate(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), WAIT_MS);
        QCOMPARE(w->signalled(), SIGTERM);
        QVERIFY(!w->isConnected());
        QCOMPARE(confirmed.size(), 1); // the power-up procedure alone
        QVERIFY(w->logPane()->toPlainText().contains(QString::fromUtf8(msg("Togli il CHIP"))));
        QVERIFY(chipFile().mid(20, CHIP_2051 - 20) == QByteArray(CHIP_2051 - 20, (char)0xFF));
        QCOMPARE(sim_nfindings(), 0);
    }

    // A stop signal while the power-up dialog waits: the port is given back
    // with no power-down procedure (nothing was powered up), once.
    void stopSignalDuringThePowerUpDialog()
    {
        open();
        answer = [this](const QString &) {
            w->terminate(SIGTERM); // arrives while the question is open
            return true;
        };
        w->portChoice()->setCurrentIndex(3);
        w->portPath()->setText(path(QStringLiteral("chip.sim")));
        w->action(QStringLiteral("connect"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), WAIT_MS);
        QCOMPARE(confirmed.size(), 1);
        QString log = w->logPane()->toPlainText();
        QVERIFY(!log.contains(QString::fromUtf8(msg("Togli il CHIP"))));
        QCOMPARE(log.count(QString::fromUtf8(msg("Porta chiusa."))), 1);
        QVERIFY(!w->isConnected());
    }

    // Verify lists every difference: address, the chip's byte, the file's.
    void verifyFailureShownInTheTable()
    {
        open();
        connectBench();
        QByteArray p = pattern(CHIP_2051);
        setCode(p);
        QByteArray b = p;
        b[0x10] = 0x11;
        b[0x7FF] = 0x22;
        w->model()->setBytes(b);
        JobResult r = run("verify");
        QCOMPARE(r.result, (int)CB_DIFFER);
        QTableWidget *t = w->differences();
        QCOMPARE(t->rowCount(), 2);
        QCOMPARE(t->item(0, 0)->text(), QStringLiteral("0010"));
        QCOMPARE(t->item(0, 1)->text(), QString::number((uchar)p[0x10], 16).toUpper().rightJustified(2, QLatin1Char('0')));
        QCOMPARE(t->item(0, 2)->text(), QStringLiteral("11"));
        QCOMPARE(t->item(1, 0)->text(), QStringLiteral("07FF"));
        QCOMPARE(t->item(1, 2)->text(), QStringLiteral("22"));
    }

    // A file dropped on the window is opened (Intel HEX as objcopy writes
    // it), with its checksums shown.
    void droppedFileIsLoaded()
    {
        open();
        QByteArray p = pattern(CHIP_2051, 3);
        writeFile(QStringLiteral("fw.bin"), p);
        QCOMPARE(QProcess::execute(QStringLiteral("objcopy"),
                                   { QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"),
                                     QStringLiteral("ihex"), path(QStringLiteral("fw.bin")),
                                     path(QStringLiteral("fw.hex")) }), 0);
        QMimeData mime;
        mime.setUrls({ QUrl::fromLocalFile(path(QStringLiteral("fw.hex"))) });
        QSignalSpy loaded(w, &MainWindow::fileLoaded);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &drop);
        QVERIFY(loaded.wait(WAIT_MS));
        QCOMPARE(loaded.first().first().toBool(), true);
        QVERIFY(w->model()->bytes() == p);
        const BYTE *d = reinterpret_cast<const BYTE *>(p.constData());
        QVERIFY(w->checksumLabel()->text().contains(QString::number(sum16(d, CHIP_2051), 16).toUpper()));
        QVERIFY(w->checksumLabel()->text().contains(QString::number(crc32(d, CHIP_2051), 16).toUpper()));
        QCOMPARE(w->fileName(), path(QStringLiteral("fw.hex")));
    }

    // Two hex digits typed over a byte, and a range filled through the
    // dialog: the buffer changes there and only there, and the checksums
    // follow.
    void editAndFillChangeTheBuffer()
    {
        open();
        QByteArray want(CHIP_2051, (char)0xFF);
        QTableView *v = w->hexView();
        v->setFocus();
        v->setCurrentIndex(w->model()->indexOf(0x23));
        QSignalSpy sums(w, &MainWindow::checksumShown);
        QTest::keyClick(v, Qt::Key_A);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_5);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // the delegate commits it queued
        want[0x23] = (char)0xA5;
        QTRY_COMPARE_WITH_TIMEOUT(w->model()->bytes().toHex(), want.toHex(), WAIT_MS);
        QVERIFY(sums.wait(WAIT_MS));

        QTimer::singleShot(0, this, []() {
            QDialog *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(d);
            QList<QLineEdit *> e = d->findChildren<QLineEdit *>();
            QCOMPARE(e.size(), 3);
            e[0]->setText(QStringLiteral("100"));
            e[1]->setText(QStringLiteral("10f"));
            e[2]->setText(QStringLiteral("5a"));
            d->accept();
        });
        w->action(QStringLiteral("fill"))->trigger();
        for (int a = 0x100; a <= 0x10F; a++)
            want[a] = 0x5A;
        QVERIFY(w->model()->bytes() == want);
        QTRY_VERIFY_WITH_TIMEOUT(w->checksumLabel()->text().contains(QString::number(
            crc32(reinterpret_cast<const BYTE *>(want.constData()), CHIP_2051), 16).toUpper()), WAIT_MS);
    }

    // A raw file shorter than the part is the image with FF after it, and
    // the window says so: a whole image, as the one-shot run reads it.
    void shortRawFileIsPaddedAndSaid()
    {
        open();
        w->model()->setBytes(pattern(CHIP_2051, 4));
        writeFile(QStringLiteral("short.bin"), pattern(100));
        QVERIFY(load(path(QStringLiteral("short.bin"))));
        QVERIFY(w->model()->bytes() == pattern(100) + QByteArray(CHIP_2051 - 100, (char)0xFF));
        QVERIFY(w->statusBar()->currentMessage().contains(path(QStringLiteral("short.bin"))));
        QVERIFY(w->statusBar()->currentMessage().contains(QStringLiteral("100")));
        QVERIFY(w->logPane()->toPlainText().contains(w->statusBar()->currentMessage()));
    }

    // S-record files wherever Intel HEX goes: one that objcopy writes opens
    // as the image; the buffer saved under an S-record name is S19, which
    // objcopy reads back to the same bytes.
    void sRecordFilesOpenAndSave()
    {
        open();
        QByteArray p = pattern(CHIP_2051, 6);
        writeFile(QStringLiteral("fw.bin"), p);
        QCOMPARE(QProcess::execute(QStringLiteral("objcopy"),
                                   { QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"),
                                     QStringLiteral("srec"), path(QStringLiteral("fw.bin")),
                                     path(QStringLiteral("fw.srec")) }), 0);
        QVERIFY(load(path(QStringLiteral("fw.srec"))));
        QVERIFY(w->model()->bytes() == p);
        QVERIFY(w->logPane()->toPlainText().contains(QStringLiteral("(S-record)")));

        QByteArray q = pattern(CHIP_2051, 7);
        w->model()->setBytes(q);
        QSignalSpy saved(w, &MainWindow::fileSaved);
        w->saveFile(path(QStringLiteral("out.s19")));
        QVERIFY(saved.wait(WAIT_MS));
        QCOMPARE(saved.first().first().toBool(), true);
        QFile f(path(QStringLiteral("out.s19")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        QVERIFY(text.startsWith("S0"));
        QVERIFY(text.contains("\r\nS9"));
        QCOMPARE(QProcess::execute(QStringLiteral("objcopy"),
                                   { QStringLiteral("-I"), QStringLiteral("srec"), QStringLiteral("-O"),
                                     QStringLiteral("binary"), path(QStringLiteral("out.s19")),
                                     path(QStringLiteral("back.bin")) }), 0);
        QFile back(path(QStringLiteral("back.bin")));
        QVERIFY(back.open(QIODevice::ReadOnly));
        QVERIFY(back.readAll() == q);
    }

    // Write and Program leave the bytes that are FF in the image as the
    // erase made them, as -w does, and say how many; "all bytes" gives each
    // its pulse, as --all-bytes does, and is kept for the next start.
    void programSkipsFFBytesUnlessAllBytes_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("allBytes");
        QTest::newRow("write") << QStringLiteral("write") << false;
        QTest::newRow("write, all bytes") << QStringLiteral("write") << true;
        QTest::newRow("program") << QStringLiteral("program") << false;
        QTest::newRow("program, all bytes") << QStringLiteral("program") << true;
    }

    void programSkipsFFBytesUnlessAllBytes()
    {
        QFETCH(QString, action);
        QFETCH(bool, allBytes);
        open();
        connectBench();
        QByteArray p = pattern(CHIP_2051);
        for (int a = 0x100; a < 0x200; a++)
            p[a] = (char)0xFF;
        int ff = (int)p.count((char)0xFF);
        w->model()->setBytes(p);
        w->action(QStringLiteral("allbytes"))->setChecked(allBytes);
        setCode(QByteArray(CHIP_2051, (char)0xFF));
        unsigned long before = sim_counts()->writes;
        JobResult r = run(action.toLatin1().constData());
        QCOMPARE(r.result, (int)CB_OK);
        QVERIFY(code() == p);
        QCOMPARE(r.skipped, allBytes ? 0 : ff);
        QCOMPARE(r.written, CHIP_2051 - r.skipped);
        QCOMPARE((int)(sim_counts()->writes - before), r.written);
        QCOMPARE(sim_nfindings(), 0);
        QString said = allBytes ? QString::fromUtf8(msg("Programmati %1 byte")).arg(CHIP_2051)
                                : QString::fromUtf8(msg("Programmati %1 byte (%2 byte FF saltati)"))
                                      .arg(CHIP_2051 - ff).arg(ff);
        QVERIFY2(w->logPane()->toPlainText().contains(said), qPrintable(said));
        disconnectBench();
        w->close();
        delete w;
        w = nullptr;
        open();
        QCOMPARE(w->action(QStringLiteral("allbytes"))->isChecked(), allBytes);
    }

    // A file the loader refuses leaves the buffer as it was, with the
    // reason shown.
    void refusedImageLeavesTheBuffer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("format"); // the format the refusal names, if any
        QTest::newRow("raw, longer than the part") << QStringLiteral("big.bin") << pattern(CHIP_2051 + 1) << QString();
        QTest::newRow("raw, empty") << QStringLiteral("empty.bin") << QByteArray() << QString();
        QTest::newRow("Intel HEX past the last address")
            << QStringLiteral("far.hex") << QByteArray(":010800005D9A\r\n:00000001FF\r\n") << QStringLiteral("Intel HEX");
        QTest::newRow("Intel HEX, bad checksum") << QStringLiteral("bad.hex") << QByteArray(":0100000000FE\n:00000001FF\n")
                                                  << QStringLiteral("Intel HEX");
        QTest::newRow("S-record, bad checksum") << QStringLiteral("bad.s19") << QByteArray("S1040000FF00\r\nS9030000FC\r\n")
                                                 << QStringLiteral("S-record");
    }

    void refusedImageLeavesTheBuffer()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(QString, format);
        open();
        QByteArray p = pattern(CHIP_2051, 9);
        w->model()->setBytes(p);
        writeFile(name, contents);
        QVERIFY(!load(path(name)));
        QVERIFY(w->model()->bytes() == p);
        QCOMPARE(alerts.size(), 1);
        QVERIFY(alerts.first().contains(name));
        QVERIFY2(alerts.first().contains(format), qPrintable(alerts.first()));
        QVERIFY(w->fileName().isEmpty());
    }

    // An empty socket: Detect says so, and Write leaves the chip alone.
    void noChip()
    {
        qputenv("CHIPBURN_SIM_FAULT", "nochip");
        open();
        connectBench();
        w->model()->setBytes(pattern(CHIP_2051));
        JobResult r = run("detect");
        QCOMPARE(r.result, (int)CB_OK);
        QCOMPARE(r.identity, (int)CB_NO_CHIP);
        r = run("write");
        QCOMPARE(r.result, (int)CB_NO_CHIP);
        QCOMPARE(r.steps.size(), 1); // the signature alone
        QCOMPARE((int)sim_counts()->writes, 0);
        QCOMPARE((int)sim_counts()->prog, 0);
    }

    // Another part chosen than the chip in the socket: Write is refused
    // with the chip untouched, and Detect chooses the right part.
    void wrongPart()
    {
        open();
        connectBench();
        QByteArray p = pattern(CHIP_2051);
        setCode(p);
        w->setPart(find_part("at89c4051"));
        QCOMPARE(w->model()->bytes().size(), 4096);
        JobResult r = run("write");
        QCOMPARE(r.result, (int)CB_OTHER_PART);
        QCOMPARE(QString::fromLatin1(r.found->name), QStringLiteral("AT89C2051"));
        QVERIFY(code() == p);
        QCOMPARE((int)sim_counts()->prog, 0);
        r = run("detect");
        QCOMPARE(r.identity, (int)CB_OK);
        QCOMPARE(QString::fromLatin1(w->part()->name), QStringLiteral("AT89C2051"));
        QCOMPARE(w->partChoice()->currentText(), QStringLiteral("AT89C2051"));
        QCOMPARE(w->model()->bytes().size(), CHIP_2051);
    }

    // Production, as the one-shot run's --repeat: chip after chip until
    // the operator ends it. A chip passes only when every step passed
    // (the second has a stuck cell); "again" runs the steps once more on
    // the chip in the socket, whose first outcome gives way to the new one
    // (the cell freed, it passes); the third fails. Each chip has its line
    // with the time its steps took.
    void productionCountsEachChip()
    {
        open();
        connectBench();
        w->model()->setBytes(pattern(CHIP_2051));
        auto chip = [](const char *fault, MainWindow::ChipAnswer a) {
            return [fault, a]() {
                sim_set_fault(fault);
                return a;
            };
        };
        chipAnswers = { chip("", MainWindow::NextChip), chip("stuck=0010:00", MainWindow::NextChip),
                        chip("", MainWindow::SameChipAgain), chip("stuck=0010:00", MainWindow::NextChip) };
        w->action(QStringLiteral("production"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->productionSummary()->text().isEmpty(), WAIT_MS);
        QListWidget *l = w->productionList();
        QCOMPARE(l->count(), 4);
        QCOMPARE(l->item(0)->data(Qt::UserRole).toInt(), (int)CB_OK);
        QCOMPARE(l->item(1)->data(Qt::UserRole).toInt(), (int)CB_DIFFER);
        QCOMPARE(l->item(2)->data(Qt::UserRole).toInt(), (int)CB_OK);
        QCOMPARE(l->item(3)->data(Qt::UserRole).toInt(), (int)CB_DIFFER);
        QString ok = QString::fromUtf8(msg("OK"));
        QString failed = QStringLiteral(".*") + QRegularExpression::escape(QString::fromUtf8(msg("verifica"))) +
                         QStringLiteral(".*");
        QVERIFY2(lineIs(l->item(2)->text(), QString::fromUtf8(msg("Chip %1 (di nuovo): %2 in %3 s")).arg(2),
                        QRegularExpression::escape(ok)),
                 qPrintable(l->item(2)->text()));
        QVERIFY2(lineIs(l->item(3)->text(), QString::fromUtf8(msg("Chip %1: %2 in %3 s")).arg(3), failed),
                 qPrintable(l->item(3)->text()));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\D*3\\D+2\\D+1$")).match(w->productionSummary()->text()).hasMatch(),
                 qPrintable(w->productionSummary()->text()));
        // Asked before each chip and once more for the end; "again" offered
        // from the second on.
        QCOMPARE(chipQuestions.size(), 5);
        QVERIFY(!chipQuestions.first().endsWith(QLatin1String(" [again]")));
        for (int i = 1; i < chipQuestions.size(); i++)
            QVERIFY(chipQuestions[i].endsWith(QLatin1String(" [again]")));
        QVERIFY(code().left(0x10) == pattern(CHIP_2051).left(0x10));
        QCOMPARE(sim_nfindings(), 0);
    }

    // The count, as --count: the run ends once that many chips passed,
    // without asking for another.
    void productionEndsAtTheCount()
    {
        open();
        connectBench();
        w->model()->setBytes(pattern(CHIP_2051));
        w->productionCount()->setValue(2);
        auto chip = [](const char *fault) {
            return [fault]() {
                sim_set_fault(fault);
                return MainWindow::NextChip;
            };
        };
        chipAnswers = { chip(""), chip("stuck=0010:00"), chip(""), chip("") };
        w->action(QStringLiteral("production"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->productionSummary()->text().isEmpty(), WAIT_MS);
        QCOMPARE(w->productionList()->count(), 3);
        QCOMPARE(chipQuestions.size(), 3);
        QCOMPARE(chipAnswers.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\D*3\\D+2\\D+1$")).match(w->productionSummary()->text()).hasMatch(),
                 qPrintable(w->productionSummary()->text()));
    }

    // A stopped chip is counted as stopped, neither passed nor failed, and
    // ends the run.
    void productionStopIsNotAPass()
    {
        open();
        connectBench();
        w->model()->setBytes(pattern(CHIP_2051));
        chipAnswers = { []() { return MainWindow::NextChip; }, []() { return MainWindow::NextChip; } };
        w->worker()->pauseAt(STAGE_PROGRAM, 50);
        w->action(QStringLiteral("production"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w->worker()->paused(), WAIT_MS);
        QTest::mouseClick(w->stopButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w->productionSummary()->text().isEmpty(), WAIT_MS);
        QCOMPARE(w->productionList()->count(), 1);
        QCOMPARE(w->productionList()->item(0)->data(Qt::UserRole).toInt(), (int)CB_STOPPED);
        QCOMPARE(chipQuestions.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\D*1\\D+0\\D+0\\D+1$")).match(w->productionSummary()->text()).hasMatch(),
                 qPrintable(w->productionSummary()->text()));
    }

    // The bench's chip file is held by one program at a time, as between
    // two chipburn-sim: the window refuses a file that chipburn-sim holds,
    // and chipburn-sim one that the window holds.
    void aSecondProgramOnTheSameChipIsRefused()
    {
        QProcess menu;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CHIPBURN_SIM_CHIP"), path(QStringLiteral("chip.sim")));
        menu.setProcessEnvironment(env);
        menu.start(QStringLiteral(SIM_BIN), { QStringLiteral("1") });
        QVERIFY(menu.waitForStarted());
        QByteArray shown; // its power-up screen (in the test's language): the bench has the chip by then
        QTRY_VERIFY_WITH_TIMEOUT((shown += menu.readAllStandardOutput()).contains(msg("PROCEDURA DI AVVIO!")), WAIT_MS);
        open();
        w->portChoice()->setCurrentIndex(3);
        w->portPath()->setText(path(QStringLiteral("chip.sim")));
        QSignalSpy ready(w, &MainWindow::portReady);
        w->action(QStringLiteral("connect"))->trigger();
        QVERIFY(ready.wait(WAIT_MS));
        QCOMPARE(ready.first().first().toBool(), false);
        QCOMPARE(alerts.size(), 1);
        QVERIFY2(alerts.first().contains(QStringLiteral("in use")), qPrintable(alerts.first()));
        QVERIFY(confirmed.isEmpty()); // nothing driven, nothing to power up
        menu.closeWriteChannel(); // the end of its input ends it
        QVERIFY(menu.waitForFinished(WAIT_MS));

        connectBench();
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(SIM_BIN), { QStringLiteral("-s"), QStringLiteral("1") });
        QVERIFY(second.waitForFinished(WAIT_MS));
        QCOMPARE(second.exitCode(), 2);
        QVERIFY(second.readAllStandardError().contains("in use"));
    }

    // A port that is not there is said so, in the words of the other
    // front ends, and nothing is driven.
    void aMissingPortIsRefused()
    {
        open();
        w->portChoice()->setCurrentIndex(2);
        w->portPath()->setText(path(QStringLiteral("parport7")));
        QSignalSpy ready(w, &MainWindow::portReady);
        w->action(QStringLiteral("connect"))->trigger();
        QVERIFY(ready.wait(WAIT_MS));
        QCOMPARE(ready.first().first().toBool(), false);
        QCOMPARE(alerts.size(), 1);
        QVERIFY(alerts.first().contains(path(QStringLiteral("parport7"))));
        QVERIFY(!w->action(QStringLiteral("write"))->isEnabled());
    }

    // The keyboard alone: Ctrl+K connects, Ctrl+W writes; every control
    // that takes the focus has a name for screen readers, and every chip
    // action a shortcut.
    void keyboardAndScreenReaders()
    {
        open();
        w->portChoice()->setCurrentIndex(3);
        w->portPath()->setText(path(QStringLiteral("chip.sim")));
        QSignalSpy ready(w, &MainWindow::portReady);
        QTest::keyClick(w, Qt::Key_K, Qt::ControlModifier);
        QVERIFY(ready.wait(WAIT_MS));
        w->model()->setBytes(pattern(CHIP_2051));
        QSignalSpy done(w, &MainWindow::jobFinished);
        QTest::keyClick(w, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(done.wait(WAIT_MS));
        QCOMPARE(done.first().first().value<JobResult>().result, (int)CB_OK);
        QVERIFY(code() == pattern(CHIP_2051));

        for (const char *a : { "signature", "erase", "blank", "read", "write", "program", "verify",
                               "lock1", "lock2", "stop", "detect", "connect", "disconnect", "open",
                               "save", "goto", "fill", "production", "quit" })
            QVERIFY2(!w->action(QString::fromLatin1(a))->shortcut().isEmpty(), a);
        int named = 0;
        for (QWidget *c : w->findChildren<QWidget *>()) {
            if (!c->isVisibleTo(w) || c->focusPolicy() == Qt::NoFocus)
                continue;
            QAccessibleInterface *i = QAccessible::queryAccessibleInterface(c);
            QVERIFY(i);
            QVERIFY2(!i->text(QAccessible::Name).isEmpty(), qPrintable(QString::fromLatin1(c->metaObject()->className()) + QLatin1Char(' ') + c->objectName()));
            named++;
        }
        QVERIFY(named >= 10);
    }

    // What the window was left with comes back: port, chip file, part.
    void settingsAreKept()
    {
        open();
        w->portChoice()->setCurrentIndex(3);
        w->portPath()->setText(path(QStringLiteral("kept.sim")));
        w->setPart(find_part("at89c1051"));
        w->close();
        delete w;
        w = nullptr;
        open();
        QCOMPARE(w->portChoice()->currentIndex(), 3);
        QCOMPARE(w->portPath()->text(), path(QStringLiteral("kept.sim")));
        QCOMPARE(QString::fromLatin1(w->part()->name), QStringLiteral("AT89C1051"));
        QCOMPARE(w->model()->bytes().size(), 1024);
    }

    // The command line's port, part and file: the window starts on them.
    void commandLineStartsOnPortPartAndFile()
    {
        QByteArray p = pattern(1024, 1);
        writeFile(QStringLiteral("small.bin"), p);
        qputenv("CHIPBURN_SIM_CHIP", path(QStringLiteral("c1051.sim")).toLocal8Bit());
        qputenv("CHIPBURN_SIM_PART", "at89c1051");
        MainWindow::Options o;
        o.connect = true;
        o.port.kind = PortChoice::Bench;
        o.part = find_part("at89c1051");
        o.file = path(QStringLiteral("small.bin"));
        open(o);
        QTRY_VERIFY_WITH_TIMEOUT(w->isConnected() && !w->isBusy() && w->fileName() == o.file, WAIT_MS);
        QVERIFY(w->model()->bytes() == p);
        JobResult r = run("write");
        QCOMPARE(r.result, (int)CB_OK);
        QCOMPARE((int)sim_size(), 1024);
        QVERIFY(code() == p);
    }

    // "Reload and write when the file changes": a new build of the file
    // is read and written to the chip by itself.
    void changedFileIsReloadedAndWritten()
    {
        open();
        connectBench();
        writeFile(QStringLiteral("fw.bin"), pattern(CHIP_2051, 1));
        QVERIFY(load(path(QStringLiteral("fw.bin"))));
        w->action(QStringLiteral("autowrite"))->setChecked(true);
        QSignalSpy done(w, &MainWindow::jobFinished);
        writeFile(QStringLiteral("fw.bin"), pattern(CHIP_2051, 2));
        QVERIFY(done.wait(WAIT_MS));
        QCOMPARE(done.first().first().value<JobResult>().result, (int)CB_OK);
        QVERIFY(code() == pattern(CHIP_2051, 2));
        QVERIFY(w->model()->bytes() == pattern(CHIP_2051, 2));
    }

};

int main(int argc, char **argv)
{
    // The settings of a scratch folder, never the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv); // the catalogue: CHIPBURN_LOCALEDIR, LANGUAGE
    QApplication::setOrganizationName(QStringLiteral("chipburn"));
    QApplication::setApplicationName(QStringLiteral("chipburn-gui"));
    WindowTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "window_test.moc"
