// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn-gui's main window: the port and the part, the chip's actions,
// the image buffer as a hex view, the log, the verify differences and the
// production panel. It owns the worker's thread and never calls the core:
// every chip job, file and checksum is asked of the worker, and its
// answers come back as signals.
#ifndef CHIPBURN_GUI_WINDOW_H
#define CHIPBURN_GUI_WINDOW_H

#include "worker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QStringList>

#include <functional>

class HexModel;
class QAction;
class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSpinBox;
class QPushButton;
class QTableView;
class QTableWidget;
class QTabWidget;
class QThread;
class QTimer;
class QToolButton;

struct procedure;


class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // What the command line asked for.
    struct Options {
        bool connect = false; // start on port
        PortChoice port;
        const struct part *part = nullptr; // 0: the settings' part, else the default
        QString file;
        QString logFile; // the log's lines are also appended to it
    };

    explicit MainWindow(const Options &o, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The operator's answers, which a test may give in its place: a
    // question (the power-up procedure, a lock bit) that returns whether
    // it was confirmed, and an error shown.
    std::function<bool(const QString &title, const QString &text)> confirm;
    std::function<void(const QString &title, const QString &text)> alert;
    // The production run's question before each chip, as the one-shot
    // run's --repeat asks it: the next chip, the same chip again (offered
    // once a chip has been done) or the end.
    enum ChipAnswer { NextChip, SameChipAgain, EndProduction };
    std::function<ChipAnswer(const QString &title, const QString &text, bool again)> askChip;

    Worker *worker() const { return work; }
    HexModel *model() const { return memory; }
    QTableView *hexView() const { return view; }
    QTableWidget *differences() const { return diffs; }
    QPlainTextEdit *logPane() const { return logView; }
    QListWidget *productionList() const { return chips; }
    QLabel *productionSummary() const { return summary; }
    // Production ends once this many chips passed (0: when the operator says).
    QSpinBox *productionCount() const { return countBox; }
    QLabel *checksumLabel() const { return sums; }
    QProgressBar *progressBar() const { return bar; }
    QPushButton *stopButton() const { return stopBtn; }
    QComboBox *portChoice() const { return portBox; }
    QLineEdit *portPath() const { return pathEdit; }
    QComboBox *partChoice() const { return partBox; }
    QAction *action(const QString &name) const;
    const struct part *part() const { return chosen; }
    bool isConnected() const { return connected; }
    bool isBusy() const { return busy; }
    QString fileName() const { return current; }
    // The stop signal that closed the window, or 0.
    int signalled() const { return stopSignal; }

public slots:
    void openFile(const QString &name);
    void saveFile(const QString &name);
    void connectPort();
    void disconnectPort();
    void runJob(Job job);
    void stop();
    void goToAddress(int addr);
    void fillRange(int from, int to, int value);
    void setPart(PartRef p);
    void startProduction();
    // A stop signal (SIGTERM, SIGHUP): the window closes as by the
    // operator, after the job in progress stops at its next byte, with the
    // power-down procedure in the log instead of a dialog.
    void terminate(int sig);

signals:
    // For the tests and the production run: a job's end, a file's.
    void jobFinished(const JobResult &result);
    void fileLoaded(bool ok);
    void fileSaved(bool ok);
    void portReady(bool connected);
    void checksumShown();

    // Requests to the worker (queued to its thread).
    void askOpen(const PortChoice &choice);
    void askClose();
    void askRun(Job job, const QByteArray &image, PartRef part, bool check, int how);
    void askLoad(const QString &name, PartRef part);
    void askSave(const QString &name, const QByteArray &image);
    void askChecksum(const QByteArray &image, int generation);

protected:
    void closeEvent(QCloseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private slots:
    void onPortOpened(bool ok, const QString &kind, const QString &why);
    void onPortClosed();
    void onJobDone(const JobResult &r);
    void onLoaded(const LoadResult &r);
    void onSaved(bool ok, const QString &name);
    void onChecksum(int generation, quint16 sum, quint32 crc);
    void drainLog();
    void showProgress();
    void onEdited();
    void fileChanged();

private:
    void buildActions();
    void buildWidgets();
    void buildMenus();
    void restoreSettings(const Options &o);
    void saveSettings();
    void updateState();
    void log(const QString &text);
    void logLine(const QString &stamp, const QString &line);
    void setBuffer(const QByteArray &data);
    void requestChecksum();
    void addRecent(const QString &name);
    void fillRecentMenu();
    void watch(const QString &name);
    PortChoice portSpec() const;
    QString procedureText(const struct procedure &p) const;
    QString stepText(const JobResult &r, const StepReport &s) const;
    QString identityText(const JobResult &r) const;
    void productionChipDone(const JobResult &r);
    void nextChip();
    void endProduction();
    QAction *addAction(const char *name, const QString &text, const QKeySequence &key,
                       const QString &tip);

    QThread *thread;
    Worker *work;
    HexModel *memory;
    QTableView *view;
    QTableWidget *diffs;
    QPlainTextEdit *logView;
    QTabWidget *tabs;
    QComboBox *portBox;
    QLineEdit *pathEdit;
    QToolButton *browseBtn;
    QComboBox *partBox;
    QLabel *sizeLabel;
    QLabel *sums;
    QProgressBar *bar;
    QLabel *timeLeft;
    QPushButton *stopBtn;
    QListWidget *chips;
    QLabel *summary;
    QLabel *counter;
    QSpinBox *countBox;
    QPushButton *productionBtn;
    QMenu *recentMenu;
    QTimer *progressTimer;
    QTimer *reloadTimer;
    QFileSystemWatcher *watcher;
    QList<QAction *> chipActions;

    const struct part *chosen;
    bool connected = false;
    bool powered = false; // the power-up procedure was confirmed
    bool busy = false;
    bool opening = false;
    bool quitting = false;     // closing: the port goes first
    bool stopAsked = false;
    bool pendingWrite = false; // the watched file changed during a job
    bool reloading = false;    // the file is read again for a write
    QString current;           // the image's file
    QStringList recent;
    int generation = 0;        // of the buffer, for checksums that come late
    Job running = Job::Signature;
    QElapsedTimer jobClock;
    QFile *logFile = nullptr;

    int stopSignal = 0;
    // The production run: chips done, passed, failed, stopped; the last
    // chip's outcome (1 passed, -1 failed, 0 stopped) and whether it is
    // being done again.
    bool producing = false;
    int nChips = 0, nPassed = 0, nFailed = 0, nStopped = 0;
    int lastOutcome = 0;
    bool again = false;
    QString productionCounts() const;
};

#endif
