// SPDX-License-Identifier: GPL-2.0-or-later
// The worker: the one object that calls the core. It lives on a thread of
// its own (QThread) and owns the programmer handle; the window asks it for
// a port, a chip job, a file or a checksum through queued slots and hears
// back through signals. Only two things cross the threads without a queue,
// both atomics: the stop the window asks for, and the progress that the
// core's callback leaves between two bytes for the window to look at.
#ifndef CHIPBURN_GUI_WORKER_H
#define CHIPBURN_GUI_WORKER_H

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>

#include "../adapter/adapter.h"
#include "../device/parts.h"

struct part;
// A row of the table of chips, as signals and slots carry it.
typedef const struct part *PartRef;

// The port the operator chose.
struct PortChoice {
    enum Kind { Lpt, Path, Bench };
    Kind kind = Bench;
    int lpt = 1;      // Lpt: 1 or 2
    QString path;     // Path: a ppdev node, or the bridge's serial device
    QString chipFile; // Bench: the chip's file; empty: CHIPBURN_SIM_CHIP or the default
};

// What the window asks the chip for.
enum class Job {
    Signature, // the signature alone, and what it says of the chip
    Erase,
    Blank,
    Read,
    Write,     // erase, program, verify, as the one-shot run's -w
    Program,   // program alone, over what the chip holds
    Verify,
    Lock1,
    Lock2
};

// The steps a job is made of, for the log.
enum class Step { Signature, Erase, Program, Read, Verify, Blank, Lock1, Lock2 };

struct StepReport {
    Step step;
    int result; // CB_*
    double ms;  // on the port's clock
};

struct Mismatch {
    quint16 addr;
    quint8 chip, image;
};

struct JobResult {
    Job job = Job::Signature;
    int result = 0;            // CB_OK when every step ran and passed, else the first that did not
    QVector<StepReport> steps; // those that ran, in order
    quint8 sig[3] = { 0, 0, 0 };
    bool sigRead = false;
    int identity = 0;          // identify()'s result
    const struct part *found = nullptr;
    QByteArray data;           // Read: the chip's bytes
    QVector<Mismatch> mismatches; // Verify (and Write's verify): every address that differs
    int longPulses = 0;        // Program: pulses measured over 110 us
    int written = 0;           // Program: the bytes given a pulse
    int skipped = 0;           // Program: the bytes left alone, 0xFF in the image
    quint16 sum = 0;           // Read: of data
    quint32 crc = 0;
};

struct LoadResult {
    bool ok = false;
    QString name;
    QByteArray data; // the whole image, the part's size
    int format = 0;    // IMAGE_*: what the file was read as
    qint64 length = 0; // a raw file's length
    QString error;     // why it was refused, when not ok
    QString notice;    // a short raw file padded, or a long one's FF tail dropped
    quint16 sum = 0;
    quint32 crc = 0;
};

// What the core's progress callback left: the stage, the bytes done of the
// total and the ticks since the stage's first byte.
struct Progress {
    int stage;
    int done;
    int total;
    quint32 ticks;
    bool running;
};

class Worker : public QObject {
    Q_OBJECT
public:
    explicit Worker(QObject *parent = nullptr);
    ~Worker() override;

    // From any thread: the job in progress stops at the next byte, after
    // its usual ending, and the steps after it are not run.
    void requestStop();
    Progress progress() const;

    // A test's hook: the job's callback waits at byte `done` of `stage`
    // until release() (or a stop); paused() tells that it waits there.
    void pauseAt(int stage, int done);
    bool paused() const;
    void release();

public slots:
    void openPort(const PortChoice &choice);
    void closePort();
    // The chip is taken for `part`; with checkSignature, a job that is not
    // Signature runs only on a chip whose signature is that part's. how:
    // PROGRAM_SKIP_FF or PROGRAM_ALL, for the bytes that are 0xFF in the
    // image (device/device.h).
    void run(Job job, const QByteArray &image, PartRef part, bool checkSignature, int how);
    void load(const QString &name, PartRef part);
    void save(const QString &name, const QByteArray &image);
    void checksum(const QByteArray &image, int generation);

signals:
    void portOpened(bool ok, const QString &kind, const QString &why);
    void portClosed();
    // After each step of a job, what it has found so far; the whole at
    // the end.
    void stepDone(const JobResult &sofar);
    void jobDone(const JobResult &result);
    void loaded(const LoadResult &result);
    void saved(bool ok, const QString &name);
    void checksummed(int generation, quint16 sum, quint32 crc);

private:
    static int step(void *ctx, int stage, WORD done, WORD total);
    static void mismatch(void *ctx, WORD addr, BYTE chip, BYTE image);
    void close();
    int operate(Step s, JobResult *r);
    int timed(JobResult *r, Step s);

    struct programmer pg;
    bool bench = false;
    BYTE buffer[CODE_MAX];
    int how = 0; // the job's PROGRAM_*
    QVector<Mismatch> *mismatches = nullptr;
    BIGINT stageStart = 0;

    std::atomic<int> stopAsked{ 0 };
    std::atomic<int> pStage{ 0 }, pDone{ 0 }, pTotal{ 0 };
    std::atomic<quint32> pTicks{ 0 };
    std::atomic<bool> pRunning{ false };
    std::atomic<int> pauseStage{ -1 }, pauseDone{ -1 };
    std::atomic<bool> pausedNow{ false }, released{ false };
};

Q_DECLARE_METATYPE(PortChoice)
Q_DECLARE_METATYPE(Job)
Q_DECLARE_METATYPE(JobResult)
Q_DECLARE_METATYPE(LoadResult)
Q_DECLARE_METATYPE(PartRef)

#endif
