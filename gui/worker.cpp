// SPDX-License-Identifier: GPL-2.0-or-later
// The worker: every call of the core, on its own thread.
#include "worker.h"
#include "console.h"

#include "../device/device.h"
#include "../front/texts.h"
#include "../image/image.h"
#include "../bridge/host/link.h"
#include "../platform/linux/bridge.h"
#include "../platform/linux/ppdev.h"
#include "../platform/platform.h"
#include "../sim/sim.h"

#include <QFile>
#include <QThread>

#include "../platform/msg.h"

// Carries out the window's chip jobs, file loads and saves, and checksums, and answers each with a
// signal. The jobs share one state, pg: openPort fills its port, run sets its part and progress
// hook, and close gives the port back, so a job needs a successful openPort first. A job passes
// from run through plan, timed and operate one step at a time, while a JobResult gathers what each
// step found. Progress, the stop request and the pause go through atomics, so another thread can
// use them while run is still busy.
Worker::Worker(QObject *parent) : QObject(parent)
{
    // close and run test pg.port even when no port was ever opened, so it must not start with
    // indeterminate bytes.
    memset(&pg, 0, sizeof pg);
}

Worker::~Worker()
{
    close();
}

void Worker::requestStop()
{
    // step reads this between bytes and run between steps. run clears it at its start, so a
    // request counts for the job in progress, not for a later one.
    stopAsked.store(1);
}

Progress Worker::progress() const
{
    // Five separate loads, not one snapshot: during a job the values may belong to neighbouring
    // bytes.
    return { pStage.load(), pDone.load(), pTotal.load(), pTicks.load(), pRunning.load() };
}

void Worker::pauseAt(int stage, int done)
{
    released.store(false);
    pausedNow.store(false);
    pauseDone.store(done);
    // Stored last because the stage arms the pause: once step sees it, the byte count is set and
    // an earlier release has been cleared.
    pauseStage.store(stage);
}

bool Worker::paused() const
{
    return pausedNow.load();
}

void Worker::release()
{
    released.store(true);
}

// Between two bytes: what was done is left for the window, which reads it
// on its own clock; the port's last sample gives the time, and no sample is
// taken here.
int Worker::step(void *ctx, int stage, WORD done, WORD total)
{
    Worker *w = static_cast<Worker *>(ctx);
    // A count of 0 opens a stage, so ticks are relative to it: with tcount 1000 here and 1500 at a
    // later byte, that byte reports 500.
    if (done == 0)
        w->stageStart = w->pg.port.tcount;
    w->pTicks.store(w->pg.port.tcount - w->stageStart, std::memory_order_relaxed);
    w->pStage.store(stage, std::memory_order_relaxed);
    w->pTotal.store(total, std::memory_order_relaxed);
    // Stored last, with release order, so that this byte's ticks, stage and total are published
    // before its count.
    w->pDone.store(done, std::memory_order_release);
    if (stage == w->pauseStage.load() && done == w->pauseDone.load()) {
        w->pausedNow.store(true);
        // A stop also ends the wait, otherwise a paused job could not be stopped.
        while (!w->released.load() && !w->stopAsked.load())
            QThread::yieldCurrentThread();
        // Disarmed after one use; the next pause needs another pauseAt.
        w->pauseStage.store(-1);
        w->pausedNow.store(false);
    }
    return w->stopAsked.load(std::memory_order_relaxed);
}

void Worker::mismatch(void *ctx, WORD addr, BYTE chip, BYTE image)
{
    Worker *w = static_cast<Worker *>(ctx);
    // The pointer is set only while operate runs the Verify step, and is null otherwise.
    if (w->mismatches)
        w->mismatches->append({ addr, chip, image }); // room reserved: no allocation here
}

void Worker::openPort(const PortChoice &choice)
{
    // A port or simulator still in use is given back first, since pg holds a single port.
    close();
    struct port_error e;
    memset(&e, 0, sizeof e);
    int r;
    ConsoleCapture why;
    static QByteArray node; // the port's name, kept while it is open
    if (choice.kind == PortChoice::Bench) {
        struct sim_settings s;
        static QByteArray chip;
        if (sim_settings_from_env(&s) != 0) {
            con_error("chipburn-gui: %s\n", sim_error());
            emit portOpened(false, QString(), why.text());
            return;
        }
        // A chip file chosen by the caller replaces the one from the environment. The static array
        // keeps the bytes behind s.chip alive after this function returns.
        if (!choice.chipFile.isEmpty()) {
            chip = QFile::encodeName(choice.chipFile);
            s.chip = chip.constData();
        }
        if (sim_start(&s) != 0) {
            con_error("chipburn-gui: %s\n", sim_error());
            emit portOpened(false, QString(), why.text());
            return;
        }
        // Set before the port is opened, so that a refusal below also stops the simulator already
        // started.
        bench = true;
        r = sim_open_port(&pg.port, 1, &e);
    } else if (choice.kind == PortChoice::Lpt) {
        r = ppdev_open_lpt(&pg.port, choice.lpt, &e);
    } else {
        node = QFile::encodeName(choice.path);
        r = br_is_serial(node.constData()) ? bridge_open(&pg.port, node.constData(), &e)
                                           : ppdev_open(&pg.port, node.constData(), &e);
    }
    if (r != CB_OK) {
        port_refused(r, &e, con_error);
        if (bench)
            sim_stop();
        bench = false;
        emit portOpened(false, QString(), why.text());
        return;
    }
    // The clock has to run before jobs are timed on it; close stops it again before the port is
    // released.
    pg.port.ops->clock_start(&pg.port);
    idle(&pg);
    emit portOpened(true, QString::fromLatin1(pg.port.ops->kind), QString());
}

void Worker::close()
{
    if (port_open(&pg.port)) {
        // The adapter is idled while the port is still open and its clock running; neither holds
        // after the next lines.
        idle(&pg);
        pg.port.ops->clock_stop(&pg.port);
        struct port_fault f;
        if (port_close(&pg.port, &f))
            port_release_failed(&f);
    }
    // The simulator outlives its port: it is stopped after port_close, and only then asked whether
    // the chip's file was lost.
    if (bench) {
        sim_stop();
        if (sim_chip_lost())
            con_error("%s", _("chipburn-gui: il file del chip non e' stato salvato.\n"));
        bench = false;
    }
}

void Worker::closePort()
{
    // openPort calls close directly, so changing ports emits no portClosed; this slot does.
    close();
    emit portClosed();
}

// One step of a job: the chip operation, its result.
int Worker::operate(Step s, JobResult *r)
{
    switch (s) {
    case Step::Signature: {
        int res = signature(&pg, r->sig);
        r->sigRead = res == CB_OK;
        return res;
    }
    case Step::Erase:
        return erase(&pg);
    case Step::Program: {
        int res = program(&pg, buffer, how);
        r->longPulses = pg.long_pulses;
        r->skipped = 0;
        // The loop runs only under PROGRAM_SKIP_FF; in other modes skipped stays 0. For a part of
        // 4096 bytes with 1000 of them FF, skipped is 1000 and written 3096. Both are counted from
        // the buffer, whatever res is.
        for (WORD a = 0; a < pg.part->size && how == PROGRAM_SKIP_FF; a++)
            r->skipped += buffer[a] == 0xFF;
        r->written = pg.part->size - r->skipped;
        return res;
    }
    case Step::Read: {
        BYTE out[CODE_MAX];
        int res = xread(&pg, out);
        // QByteArray copies the bytes, so the result does not depend on this stack array.
        r->data = QByteArray(reinterpret_cast<const char *>(out), pg.part->size);
        r->sum = sum16(out, pg.part->size);
        r->crc = crc32(out, pg.part->size);
        return res;
    }
    case Step::Verify: {
        r->mismatches.clear();
        r->mismatches.reserve(pg.part->size); // no allocation while the chip waits
        // mismatch appends through this pointer during verify; it is cleared afterwards so that
        // nothing keeps pointing into the caller's result.
        mismatches = &r->mismatches;
        struct verify_sink vs = { mismatch, nullptr, this };
        int res = verify(&pg, buffer, &vs);
        mismatches = nullptr;
        return res;
    }
    case Step::Blank:
        return blank(&pg);
    case Step::Lock1:
        return lock(&pg, 1);
    case Step::Lock2:
        return lock(&pg, 2);
    }
    return CB_BAD_ARG;
}

// One step on the port's clock, its time and result in r; the port's
// failed accesses told after it.
int Worker::timed(JobResult *r, Step s)
{
    struct port *p = &pg.port;
    BIGINT t0 = p->ops->clock(p);
    int res = operate(s, r);
    BIGINT t1 = p->ops->clock(p);
    // Ticks to milliseconds: a difference equal to TICK_HZ gives 1000.
    r->steps.append({ s, res, (BIGINT)(t1 - t0) * 1000.0 / TICK_HZ });
    struct port_fault f;
    if (port_faults(p, &f))
        port_failed(&f);
    return res;
}

// The steps of each job, in their order (Write: those of -w after its
// signature check).
static QVector<Step> plan(Job job)
{
    switch (job) {
    case Job::Signature:
        return { Step::Signature };
    case Job::Erase:
        return { Step::Erase };
    case Job::Blank:
        return { Step::Blank };
    case Job::Read:
        return { Step::Read };
    case Job::Write:
        return { Step::Erase, Step::Program, Step::Verify };
    case Job::Program:
        return { Step::Program };
    case Job::Verify:
        return { Step::Verify };
    case Job::Lock1:
        return { Step::Lock1 };
    case Job::Lock2:
        return { Step::Lock2 };
    }
    return {};
}

void Worker::run(Job job, const QByteArray &image, PartRef part, bool checkSignature, int skip)
{
    JobResult r;
    r.job = job;
    how = skip;
    stopAsked.store(0);
    if (!port_open(&pg.port)) {
        r.result = CB_PORT_MISSING;
        emit jobDone(r);
        return;
    }
    pg.part = part;
    // A short image is padded with FF: 100 bytes for a part of 4096 leave 3996 at FF. A longer one
    // is cut at the part's size.
    memset(buffer, 0xFF, sizeof buffer);
    memcpy(buffer, image.constData(), qMin<qsizetype>(image.size(), part->size));
    pg.progress = { step, this };
    // The old job's counts are cleared before the running flag goes up.
    pDone.store(0);
    pTotal.store(0);
    pRunning.store(true);

    int res = CB_OK;
    if (job == Job::Signature || checkSignature) {
        // The signature first, and what it says of the chip: a job that
        // changes or reads the chip runs only on the part chosen.
        res = timed(&r, Step::Signature);
        if (res == CB_OK) {
            // A Signature job names no expected part and just reports what was found. For other
            // jobs the identity becomes the result, so a chip that does not match skips the whole
            // plan.
            r.identity = identify(r.sig, job == Job::Signature ? nullptr : part, &r.found);
            if (job != Job::Signature)
                res = r.identity;
        }
        emit stepDone(r);
    }
    if (job != Job::Signature) {
        for (Step s : plan(job)) {
            // The first failure ends the plan: after a failed erase nothing is programmed.
            if (res != CB_OK)
                break;
            // Catches a stop that arrives between steps, where no step callback would see it.
            if (stopAsked.load()) {
                res = CB_STOPPED;
                break;
            }
            res = timed(&r, s);
            emit stepDone(r);
        }
    }
    pg.progress = { nullptr, nullptr };
    // The chip waits in the socket: the adapter idle, as after start-up.
    idle(&pg);
    pRunning.store(false);
    r.result = res;
    emit jobDone(r);
}

// A file into a whole image of the part, as the one-shot run reads its
// files (the gaps of an Intel HEX or S-record file 0xFF; a raw file longer
// than the part only with an FF tail, an empty one refused), in its words;
// its texts on the log, and kept for a dialog.
void Worker::load(const QString &name, PartRef part)
{
    LoadResult lr;
    lr.name = name;
    QByteArray fname = QFile::encodeName(name);
    const char *f = fname.constData();
    WORD size = part->size;
    BYTE store[CODE_MAX];
    struct load_report rep;
    ConsoleCapture why;
    if (load_image(f, store, size, LOAD_WHOLE, &rep) != CB_OK) {
        // The stage tells how far loading got, and so which message fits; the default case is a
        // file longer than the part.
        switch (rep.stage) {
        case LOAD_OPEN:
            con_error(_("%s: impossibile aprire il file.\n"), f);
            break;
        case LOAD_READ:
            con_error(_("%s: impossibile leggere il file.\n"), f);
            break;
        case LOAD_TEXT:
            if (rep.format == IMAGE_SREC)
                con_error(_("%s: file S-record rifiutato.\n"), f);
            else
                con_error(_("%s: file Intel HEX rifiutato.\n"), f);
            hex_fault_line(&rep.fault, size, con_error);
            break;
        case LOAD_TOO_BIG:
            con_error(_("%s: piu' di %lu byte, troppo lungo per un'immagine.\n"), f,
                      (unsigned long)RAW_MAX);
            break;
        default:
            con_error(_("%s: piu' lungo dei %u byte dell'%s, e i byte in piu' non sono tutti FF.\n"),
                      f, (unsigned)size, part->name);
            break;
        }
        lr.error = why.text();
        emit loaded(lr);
        return;
    }
    // load_image accepts an empty raw file, which would otherwise become an image of nothing but
    // FF.
    if (rep.format == IMAGE_RAW && rep.length == 0) {
        con_error(_("%s: il file e' vuoto.\n"), f);
        lr.error = why.text();
        emit loaded(lr);
        return;
    }
    lr.ok = true;
    lr.format = rep.format;
    lr.length = rep.length;
    // The data always has the part's full size, while length keeps the file's own: 300 bytes for a
    // part of 4096 give length 300 and 4096 bytes of data.
    lr.data = QByteArray(reinterpret_cast<const char *>(store), size);
    lr.sum = sum16(store, size);
    lr.crc = crc32(store, size);
    // A second capture keeps these remarks apart from errors. The load has succeeded, and the
    // notice gets no text from here when a raw file fits exactly or the format is not raw.
    ConsoleCapture notice;
    if (rep.format == IMAGE_RAW && rep.length < size)
        con_error(_("%s: %u byte dei %u dell'%s: il resto e' FF.\n"), f, (unsigned)rep.length,
                  (unsigned)size, part->name);
    else if (rep.format == IMAGE_RAW && rep.length > size)
        con_error(_("%s: %u byte; quelli oltre i %u dell'%s sono FF e non si usano.\n"), f,
                  (unsigned)rep.length, (unsigned)size, part->name);
    lr.notice = notice.text();
    emit loaded(lr);
}

void Worker::save(const QString &name, const QByteArray &image)
{
    QByteArray fname = QFile::encodeName(name);
    // The size is narrowed to WORD, so the image must be small enough for that type.
    bool ok = save_data(fname.constData(), reinterpret_cast<const BYTE *>(image.constData()),
                        (WORD)image.size());
    if (!ok)
        con_error(_("%s: impossibile scrivere il file.\n"), fname.constData());
    emit saved(ok, name);
}

void Worker::checksum(const QByteArray &image, int generation)
{
    const BYTE *d = reinterpret_cast<const BYTE *>(image.constData());
    WORD n = (WORD)image.size();
    // The generation goes back unchanged, so the receiver can tell a late answer from one for its
    // current buffer.
    emit checksummed(generation, sum16(d, n), crc32(d, n));
}
