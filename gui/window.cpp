// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn-gui's main window.
#include "window.h"
#include "console.h"
#include "hexmodel.h"

#include "../device/device.h"
#include "../device/parts.h"
#include "../front/texts.h"
#include "../image/image.h"
#include "../platform/result.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "../platform/msg.h"

// Runs the programmer's window: it holds the memory image being edited and hands port, chip, file
// and checksum work to a Worker that lives in its own thread. Requests go out as ask... signals,
// the worker's signals bring results back to the on... slots, and only stop requests and progress
// polling call the worker directly. The flags connected, opening and busy decide what may start,
// and updateState turns them into enabled or disabled controls. Production mode is a loop over the
// same write job, with a question before each chip. Closing happens in stages, as a running job
// and an open port must finish first.
enum {
    RECENT_MAX = 8,
    PROGRESS_MS = 40,  // the progress bar's refresh: 25 times a second
    RELOAD_MS = 300,   // a changed file is read once its writer has settled
    TICKS_HZ = 1193182 // the port clock's rate (platform/platform.h)
};

// A text of the catalogue as a QString.
static QString tr_(const char *msgid)
{
    // The catalogue's texts are bytes in UTF-8, so they are decoded as such whatever the system's
    // locale is.
    return QString::fromUtf8(_(msgid));
}

// Upper-case hex padded with zeros on the left: hex(0x2F, 4) gives "002F". The width is a minimum,
// so a longer value is shown whole and not cut.
static QString hex(unsigned v, int digits)
{
    return QString::number(v, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// One decimal, with the decimal separator of the user's locale.
static QString seconds(double s)
{
    return QLocale().toString(s, 'f', 1);
}

// The order of construction matters. The worker, the model and the timers come first because the
// widgets and slots use them. Then come the actions, which the toolbars and menus look up by name,
// and last the settings, which need all of these in place.
MainWindow::MainWindow(const Options &o, QWidget *parent) : QMainWindow(parent)
{
    // These types travel through queued signals between the window's thread and the worker's, and
    // Qt can only queue arguments whose types it knows.
    qRegisterMetaType<PortChoice>();
    qRegisterMetaType<Job>();
    qRegisterMetaType<JobResult>();
    qRegisterMetaType<LoadResult>();
    qRegisterMetaType<PartRef>();

    // Only a click on OK gives true. Cancel, Escape and closing the box all count as no.
    confirm = [this](const QString &title, const QString &text) {
        return QMessageBox::question(this, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                                     QMessageBox::Ok) == QMessageBox::Ok;
    };
    alert = [this](const QString &title, const QString &text) {
        QMessageBox::warning(this, title, text);
    };
    // The button for the same chip exists only when again is true. Whatever is not one of the two
    // positive buttons, Escape included, falls through to EndProduction.
    askChip = [this](const QString &title, const QString &text, bool again) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, this);
        QPushButton *next = box.addButton(tr_("&Continua"), QMessageBox::AcceptRole);
        QPushButton *same = again ? box.addButton(tr_("Di &nuovo questo chip"), QMessageBox::ActionRole)
                                  : nullptr;
        box.addButton(tr_("&Fine"), QMessageBox::RejectRole);
        box.setDefaultButton(next);
        box.exec();
        if (box.clickedButton() == next)
            return NextChip;
        return same && box.clickedButton() == same ? SameChipAgain : EndProduction;
    };

    // Set before anything else, since the model's size, the window's title and the dialogs' limits
    // all come from this pointer. It is not null from here on, and it must point into the parts
    // table, because the combo box index is worked out from it.
    chosen = o.part ? o.part : default_part();
    thread = new QThread(this);
    // Created without a parent, as Qt refuses to move an object that has one to another thread.
    // Its deletion hangs on the thread's finished signal instead.
    work = new Worker;
    work->moveToThread(thread);
    connect(thread, &QThread::finished, work, &QObject::deleteLater);
    // The worker belongs to the other thread, so these connections are queued: emitting returns at
    // once and the slot runs in the worker's event loop, one request after the other in the order
    // they were emitted.
    connect(this, &MainWindow::askOpen, work, &Worker::openPort);
    connect(this, &MainWindow::askClose, work, &Worker::closePort);
    connect(this, &MainWindow::askRun, work, &Worker::run);
    connect(this, &MainWindow::askLoad, work, &Worker::load);
    connect(this, &MainWindow::askSave, work, &Worker::save);
    connect(this, &MainWindow::askChecksum, work, &Worker::checksum);
    connect(work, &Worker::portOpened, this, &MainWindow::onPortOpened);
    connect(work, &Worker::portClosed, this, &MainWindow::onPortClosed);
    // Passing this as the context makes the lambda run in the window's thread, where widgets may
    // be touched. The report must hold at least one step, as its last one is the step described.
    connect(work, &Worker::stepDone, this, [this](const JobResult &r) {
        log(stepText(r, r.steps.last()));
    });
    connect(work, &Worker::jobDone, this, &MainWindow::onJobDone);
    connect(work, &Worker::loaded, this, &MainWindow::onLoaded);
    connect(work, &Worker::saved, this, &MainWindow::onSaved);
    connect(work, &Worker::checksummed, this, &MainWindow::onChecksum);
    // Queued explicitly, so that drainLog runs later from the window's event loop and not inside
    // the code that posted the line, whichever thread that was.
    connect(LogQueue::instance(), &LogQueue::posted, this, &MainWindow::drainLog,
            Qt::QueuedConnection);
    thread->setObjectName(QStringLiteral("chipburn-worker"));
    thread->start();

    memory = new HexModel(this);
    connect(memory, &HexModel::edited, this, &MainWindow::onEdited);
    progressTimer = new QTimer(this);
    progressTimer->setInterval(PROGRESS_MS);
    connect(progressTimer, &QTimer::timeout, this, &MainWindow::showProgress);
    // Single shot, and started again by each new change, so a burst of notifications ends in one
    // load. With changes at 0, 100 and 250 ms the file is read at about 550 ms.
    reloadTimer = new QTimer(this);
    reloadTimer->setSingleShot(true);
    reloadTimer->setInterval(RELOAD_MS);
    connect(reloadTimer, &QTimer::timeout, this, [this]() { openFile(current); });
    watcher = new QFileSystemWatcher(this);
    connect(watcher, &QFileSystemWatcher::fileChanged, this, &MainWindow::fileChanged);

    setObjectName(QStringLiteral("chipburn-gui"));
    setAcceptDrops(true);
    // Actions before widgets and menus: both fetch them with action(), which finds nothing until
    // they have been created.
    buildActions();
    buildWidgets();
    buildMenus();
    // After the menus, because it fills the recent files menu, and because setting the port's
    // index can run updateState, which touches that menu and the status labels.
    restoreSettings(o);
    // The memory starts as erased flash looks, every byte FF, at the size of the part that the
    // options or the settings chose.
    setBuffer(QByteArray(chosen->size, (char)0xFF));
    updateState();
    if (!o.logFile.isEmpty()) {
        // Opened for appending, so the lines of earlier runs stay. If it cannot be opened, logFile
        // goes back to null, which is what logLine tests, and the window goes on with its
        // on-screen log only.
        logFile = new QFile(o.logFile, this);
        if (!logFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            alert(tr_("Registro"), QString::fromUtf8(_("%1: impossibile scrivere il file.")).arg(o.logFile));
            delete logFile;
            logFile = nullptr;
        }
    }
    log(tr_("chipburn-gui pronto: scegli la porta e premi Connetti."));

    // The port first: the worker opens it, then reads the file, while the
    // power-up procedure waits for the operator.
    if (o.connect)
        QTimer::singleShot(0, this, &MainWindow::connectPort);
    // Had the file gone first, openFile would have set busy and connectPort would have returned
    // without opening anything. The other way round works, as openFile does not test opening. The
    // name is copied into the lambda because the options may be gone when the timer fires.
    if (!o.file.isEmpty())
        QTimer::singleShot(0, this, [this, f = o.file]() { openFile(f); });
}

MainWindow::~MainWindow()
{
    // quit only ends the thread's event loop once the slot in progress has returned. wait then
    // holds the destructor until the thread has ended, so that no worker code is left running
    // while the window's members are destroyed.
    thread->quit();
    thread->wait();
}

// The name becomes the object name, the key by which action() finds it again, so each name must be
// used once. The shortcut works only after the action has been put in a menu or toolbar of the
// window.
QAction *MainWindow::addAction(const char *name, const QString &text, const QKeySequence &key,
                               const QString &tip)
{
    QAction *a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty())
        a->setShortcut(key);
    // The tooltip also shows the shortcut in the platform's own notation, while the status bar
    // gets the plain tip.
    a->setToolTip(key.isEmpty() ? tip : QStringLiteral("%1 (%2)").arg(tip, key.toString(QKeySequence::NativeText)));
    a->setStatusTip(tip);
    return a;
}

QAction *MainWindow::action(const QString &name) const
{
    // Searches the window's children by object name and gives null for an unknown one. The callers
    // use the result without a test, so a name changed in buildActions must change in each lookup
    // too.
    return findChild<QAction *>(name);
}

void MainWindow::buildActions()
{
    struct chip_action {
        const char *name;
        const char *text;
        const char *tip;
        QKeySequence key;
        Job job;
    };
    // N_ only marks the texts for the catalogue. They are translated below, when tr_ receives
    // them. The table's order is also the order of the chip toolbar and of the Chip menu.
    const chip_action table[] = {
        { "signature", N_("&Signature"), N_("Legge la signature del chip"), QKeySequence(Qt::CTRL | Qt::Key_I), Job::Signature },
        { "erase", N_("&Cancella il chip"), N_("Cancella il chip: tutti i byte FF, lock bit tolti"), QKeySequence(Qt::CTRL | Qt::Key_E), Job::Erase },
        { "blank", N_("&Blank check"), N_("Controlla che ogni byte del chip sia FF"), QKeySequence(Qt::CTRL | Qt::Key_B), Job::Blank },
        { "read", N_("&Leggi il chip"), N_("Legge il chip nella memoria"), QKeySequence(Qt::CTRL | Qt::Key_R), Job::Read },
        { "write", N_("&Scrivi il chip"), N_("Cancella, programma e verifica il chip con la memoria"), QKeySequence(Qt::CTRL | Qt::Key_W), Job::Write },
        { "program", N_("&Programma soltanto"), N_("Programma il chip con la memoria, senza cancellare ne' verificare"), QKeySequence(Qt::CTRL | Qt::Key_P), Job::Program },
        { "verify", N_("&Verifica il chip"), N_("Confronta il chip con la memoria"), QKeySequence(Qt::CTRL | Qt::Key_Y), Job::Verify },
        { "lock1", N_("Scrivi Lock Bit &1"), N_("Lock bit 1: niente piu' programmazione"), QKeySequence(Qt::CTRL | Qt::Key_1), Job::Lock1 },
        { "lock2", N_("Scrivi Lock Bit &2"), N_("Lock bit 2: il chip non si puo' piu' leggere"), QKeySequence(Qt::CTRL | Qt::Key_2), Job::Lock2 },
    };
    for (const chip_action &c : table) {
        QAction *a = addAction(c.name, tr_(c.text), c.key, tr_(c.tip));
        // A copy of its own for the lambda, which outlives both the loop's reference and the
        // table.
        Job job = c.job;
        connect(a, &QAction::triggered, this, [this, job]() { runJob(job); });
        chipActions << a;
    }
    QAction *a = addAction("stop", tr_("&Ferma"), QKeySequence(Qt::Key_Escape),
                           tr_("Ferma l'operazione al prossimo byte, con la sua chiusura sicura"));
    connect(a, &QAction::triggered, this, &MainWindow::stop);
    a = addAction("detect", tr_("&Rileva il chip"), QKeySequence(Qt::CTRL | Qt::Key_D),
                  tr_("Legge la signature e sceglie il chip"));
    // The same job as the signature action. The choice of the part is made in onJobDone for both.
    connect(a, &QAction::triggered, this, [this]() { runJob(Job::Signature); });
    a = addAction("connect", tr_("Co&nnetti"), QKeySequence(Qt::CTRL | Qt::Key_K),
                  tr_("Apre la porta scelta, con la procedura di avvio"));
    connect(a, &QAction::triggered, this, &MainWindow::connectPort);
    a = addAction("disconnect", tr_("&Disconnetti"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K),
                  tr_("Chiude la porta, con la procedura di chiusura"));
    connect(a, &QAction::triggered, this, &MainWindow::disconnectPort);
    a = addAction("open", tr_("&Apri..."), QKeySequence::Open,
                  tr_("Carica un file (raw, Intel HEX o S-record) nella memoria"));
    connect(a, &QAction::triggered, this, [this]() {
        QString f = QFileDialog::getOpenFileName(this, tr_("Apri un file"),
            QSettings().value(QStringLiteral("folder")).toString(),
            tr_("Immagini (*.hex *.ihx *.ihex *.s19 *.s28 *.s37 *.srec *.mot *.bin);;"
                "Tutti i file (*)"));
        if (!f.isEmpty())
            openFile(f);
    });
    a = addAction("save", tr_("&Salva"), QKeySequence::Save, tr_("Salva la memoria nel suo file"));
    connect(a, &QAction::triggered, this, [this]() {
        // Without a file name yet, as at the start or after reading a chip, saving goes through
        // the dialog that asks for one.
        if (current.isEmpty())
            action(QStringLiteral("saveas"))->trigger();
        else
            saveFile(current);
    });
    a = addAction("saveas", tr_("Salva &come..."), QKeySequence::SaveAs,
                  tr_("Salva la memoria in un file (Intel HEX per .hex, .ihx, .ihex; S19 per "
                      ".s19, .s28, .s37, .srec, .mot; raw per gli altri nomi)"));
    connect(a, &QAction::triggered, this, [this]() {
        QString f = QFileDialog::getSaveFileName(this, tr_("Salva la memoria"),
            QSettings().value(QStringLiteral("folder")).toString(),
            tr_("Intel HEX (*.hex *.ihx *.ihex);;S-record (*.s19 *.srec *.mot);;Raw (*.bin);;"
                "Tutti i file (*)"));
        if (!f.isEmpty())
            saveFile(f);
    });
    a = addAction("autowrite", tr_("Ricarica e scrivi quando il file &cambia"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A),
                  tr_("Quando il file cambia su disco lo ricarica e scrive il chip"));
    a->setCheckable(true);
    // Switching off passes an empty name, which clears the watch. Switching on with no file loaded
    // watches nothing yet, and onLoaded sets the watch when a file arrives.
    connect(a, &QAction::toggled, this, [this](bool on) { watch(on ? current : QString()); });
    a = addAction("quit", tr_("&Esci"), QKeySequence(Qt::CTRL | Qt::Key_Q), tr_("Chiude la finestra"));
    connect(a, &QAction::triggered, this, &QWidget::close);
    a = addAction("goto", tr_("&Vai all'indirizzo..."), QKeySequence(Qt::CTRL | Qt::Key_G),
                  tr_("Mostra e sceglie un indirizzo della memoria"));
    connect(a, &QAction::triggered, this, [this]() {
        bool ok = false;
        QString t = QInputDialog::getText(this, tr_("Vai all'indirizzo"),
                                          tr_("Indirizzo (esadecimale):"), QLineEdit::Normal,
                                          QString(), &ok);
        // A cancelled dialog returns an empty text, which does not parse, so this single test
        // covers both cancelling and bad input. A huge value such as FFFFFFFF becomes -1 in the
        // cast and is refused by goToAddress.
        unsigned v = t.toUInt(&ok, 16);
        if (ok)
            goToAddress((int)v);
    });
    a = addAction("fill", tr_("&Riempi..."), QKeySequence(Qt::CTRL | Qt::Key_F),
                  tr_("Riempie un intervallo della memoria con un byte"));
    connect(a, &QAction::triggered, this, [this]() {
        // The dialog lives on the stack and is the parent of its fields, so they are all destroyed
        // with it on each way out.
        QDialog d(this);
        d.setWindowTitle(tr_("Riempi la memoria"));
        QFormLayout *f = new QFormLayout(&d);
        QLineEdit *from = new QLineEdit(QStringLiteral("0000"), &d);
        // The end address is inclusive: for a 2048-byte part the field starts as 07FF, and
        // accepting the defaults fills the whole memory.
        QLineEdit *to = new QLineEdit(hex(chosen->size - 1, 4), &d);
        QLineEdit *value = new QLineEdit(QStringLiteral("FF"), &d);
        from->setAccessibleName(tr_("Dall'indirizzo"));
        to->setAccessibleName(tr_("All'indirizzo"));
        value->setAccessibleName(tr_("Byte"));
        f->addRow(tr_("&Dall'indirizzo:"), from);
        f->addRow(tr_("&All'indirizzo:"), to);
        f->addRow(tr_("&Byte:"), value);
        QDialogButtonBox *b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
        connect(b, &QDialogButtonBox::accepted, &d, &QDialog::accept);
        connect(b, &QDialogButtonBox::rejected, &d, &QDialog::reject);
        f->addRow(b);
        if (d.exec() != QDialog::Accepted)
            return;
        bool ok1, ok2, ok3;
        int x = (int)from->text().toUInt(&ok1, 16), y = (int)to->text().toUInt(&ok2, 16);
        int v = (int)value->text().toUInt(&ok3, 16);
        // This only checks that the three fields parse and that the value fits a byte. The address
        // limits, and values turned negative by the casts, are left to fillRange.
        if (ok1 && ok2 && ok3 && v <= 0xFF)
            fillRange(x, y, v);
    });
    a = addAction("allbytes", tr_("Programma anche i byte &FF"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F),
                  tr_("Scrivi e Programma danno un impulso anche ai byte FF dell'immagine "
                      "(come --all-bytes); senza, li lasciano come la cancellazione li ha fatti"));
    a->setCheckable(true);
    // Stored as soon as it is toggled, which is why saveSettings does not write it.
    connect(a, &QAction::toggled, this, [](bool on) {
        QSettings().setValue(QStringLiteral("allBytes"), on);
    });
    a = addAction("production", tr_("Avvia la &produzione"), QKeySequence(Qt::CTRL | Qt::Key_M),
                  tr_("Scrive un chip dopo l'altro, con il conteggio"));
    connect(a, &QAction::triggered, this, &MainWindow::startProduction);
    a = addAction("about", tr_("&Informazioni"), QKeySequence(), tr_("La versione del programma"));
    connect(a, &QAction::triggered, this, [this]() {
        QMessageBox::about(this, tr_("Informazioni"),
                           QStringLiteral("chipburn-gui %1").arg(QStringLiteral(CHIPBURN_VERSION)));
    });
}

void MainWindow::buildWidgets()
{
    // The port and the part.
    QToolBar *portBar = addToolBar(tr_("Porta"));
    portBar->setObjectName(QStringLiteral("portbar"));
    QLabel *portLabel = new QLabel(tr_("P&orta:"), this);
    portBox = new QComboBox(this);
    portBox->setObjectName(QStringLiteral("port"));
    // The positions are used as numbers elsewhere: 0 and 1 are the LPT ports, 2 a device path, 3
    // the simulated bench. portSpec, updateState, restoreSettings and saveSettings all depend on
    // this order.
    portBox->addItem(QStringLiteral("LPT1"));
    portBox->addItem(QStringLiteral("LPT2"));
    portBox->addItem(tr_("Dispositivo (ppdev o ponte USB)"));
    portBox->addItem(tr_("Banco simulato"));
    portBox->setAccessibleName(tr_("Porta"));
    portLabel->setBuddy(portBox);
    pathEdit = new QLineEdit(this);
    pathEdit->setObjectName(QStringLiteral("path"));
    pathEdit->setAccessibleName(tr_("Dispositivo ppdev, dispositivo seriale del ponte o file del chip simulato"));
    pathEdit->setMinimumWidth(180);
    browseBtn = new QToolButton(this);
    browseBtn->setText(QStringLiteral("..."));
    browseBtn->setAccessibleName(tr_("Scegli il dispositivo o il file del chip"));
    browseBtn->setToolTip(browseBtn->accessibleName());
    connect(browseBtn, &QToolButton::clicked, this, [this]() {
        // The simulated chip's file may not exist yet, so it is picked with a save dialog, without
        // the overwrite question. A device has to exist, hence the open dialog.
        QString f = portBox->currentIndex() == 3
            ? QFileDialog::getSaveFileName(this, tr_("File del chip simulato"), pathEdit->text(),
                                           QString(), nullptr, QFileDialog::DontConfirmOverwrite)
            : QFileDialog::getOpenFileName(this, tr_("Dispositivo (ppdev o ponte USB)"), QStringLiteral("/dev"));
        if (!f.isEmpty())
            pathEdit->setText(f);
    });
    // Connected after the entries are added, because adding the first one already changes the
    // index, and updateState would then run before the widgets it touches exist.
    connect(portBox, &QComboBox::currentIndexChanged, this, [this]() { updateState(); });
    QLabel *partLabel = new QLabel(tr_("&Chip:"), this);
    partBox = new QComboBox(this);
    partBox->setObjectName(QStringLiteral("part"));
    partBox->setAccessibleName(tr_("Chip"));
    // One entry for each element of parts, in the same order, so that an entry's index is also the
    // part's index in the table.
    for (int i = 0; i < nparts; i++)
        partBox->addItem(QString::fromLatin1(parts[i].name));
    partLabel->setBuddy(partBox);
    // activated fires on the user's choice only, so setPart can set the index itself without being
    // called again.
    connect(partBox, &QComboBox::activated, this, [this](int i) { setPart(&parts[i]); });
    portBar->addWidget(portLabel);
    portBar->addWidget(portBox);
    portBar->addWidget(pathEdit);
    portBar->addWidget(browseBtn);
    portBar->addAction(action(QStringLiteral("connect")));
    portBar->addAction(action(QStringLiteral("disconnect")));
    portBar->addSeparator();
    portBar->addWidget(partLabel);
    portBar->addWidget(partBox);
    portBar->addAction(action(QStringLiteral("detect")));

    addToolBarBreak();
    QToolBar *chipBar = addToolBar(tr_("Chip"));
    chipBar->setObjectName(QStringLiteral("chipbar"));
    chipBar->addAction(action(QStringLiteral("open")));
    chipBar->addAction(action(QStringLiteral("save")));
    chipBar->addSeparator();
    for (QAction *a : chipActions)
        chipBar->addAction(a);
    chipBar->addSeparator();
    chipBar->addAction(action(QStringLiteral("stop")));

    // The buffer.
    view = new QTableView(this);
    view->setObjectName(QStringLiteral("hexview"));
    view->setModel(memory);
    view->setAccessibleName(tr_("Memoria"));
    view->setAccessibleDescription(tr_("La memoria in esadecimale, 16 byte per riga; scrivi due cifre per cambiare un byte"));
    view->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Typing on a cell starts editing it directly. While the worker is busy, the model's read-only
    // state is what holds edits back.
    view->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                          QAbstractItemView::EditKeyPressed);
    QFontMetrics fm(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(fm.height() + 4);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Room for three characters of the fixed font and a margin, which leaves two hex digits some
    // air. The last section takes up the remaining width.
    view->horizontalHeader()->setDefaultSectionSize(fm.horizontalAdvance(QStringLiteral("000")) + 8);
    view->horizontalHeader()->setStretchLastSection(true);
    // Tab moves on to the next control and not to the next cell, so the keyboard does not get
    // caught in the table.
    view->setTabKeyNavigation(false);

    logView = new QPlainTextEdit(this);
    logView->setObjectName(QStringLiteral("log"));
    logView->setReadOnly(true);
    logView->setAccessibleName(tr_("Registro"));
    // Beyond this number the oldest lines leave the view, so a long production cannot grow it
    // without end. The log file, if there is one, keeps them.
    logView->setMaximumBlockCount(10000);
    logView->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);

    diffs = new QTableWidget(0, 3, this);
    diffs->setObjectName(QStringLiteral("differences"));
    diffs->setHorizontalHeaderLabels({ tr_("Indirizzo"), tr_("Chip"), tr_("File") });
    diffs->setAccessibleName(tr_("Differenze della verifica"));
    diffs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    diffs->verticalHeader()->hide();
    diffs->setTabKeyNavigation(false);

    QWidget *prod = new QWidget(this);
    QVBoxLayout *pl = new QVBoxLayout(prod);
    QHBoxLayout *ph = new QHBoxLayout;
    productionBtn = new QPushButton(tr_("Avvia la &produzione"), prod);
    productionBtn->setAccessibleName(tr_("Avvia la produzione"));
    connect(productionBtn, &QPushButton::clicked, this, &MainWindow::startProduction);
    QLabel *countLabel = new QLabel(tr_("Fine &dopo i chip riusciti:"), prod);
    countBox = new QSpinBox(prod);
    countBox->setObjectName(QStringLiteral("count"));
    countBox->setRange(0, 99999);
    // Shown in place of the minimum, 0, which nextChip takes as no limit.
    countBox->setSpecialValueText(tr_("nessun limite"));
    countBox->setAccessibleName(tr_("Fine dopo i chip riusciti"));
    countBox->setToolTip(tr_("La produzione finisce quando tanti chip sono riusciti (come --count); "
                             "0: quando lo dici tu"));
    countLabel->setBuddy(countBox);
    counter = new QLabel(prod);
    counter->setAccessibleName(tr_("Contatore dei chip"));
    ph->addWidget(productionBtn);
    ph->addWidget(countLabel);
    ph->addWidget(countBox);
    ph->addWidget(counter, 1);
    pl->addLayout(ph);
    chips = new QListWidget(prod);
    chips->setObjectName(QStringLiteral("chips"));
    chips->setAccessibleName(tr_("Chip della produzione"));
    pl->addWidget(chips, 1);
    summary = new QLabel(prod);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setAccessibleName(tr_("Riepilogo della produzione"));
    pl->addWidget(summary);

    tabs = new QTabWidget(this);
    tabs->setAccessibleName(tr_("Schede"));
    // The production tab is the third one, and startProduction selects it by its index, 2.
    tabs->addTab(logView, tr_("Re&gistro"));
    tabs->addTab(diffs, tr_("Di&fferenze"));
    tabs->addTab(prod, tr_("Prod&uzione"));

    QSplitter *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(view);
    split->addWidget(tabs);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    setCentralWidget(split);

    // The status: size, checksums, progress, time left, Stop.
    sizeLabel = new QLabel(this);
    sizeLabel->setAccessibleName(tr_("Dimensione"));
    sums = new QLabel(this);
    sums->setObjectName(QStringLiteral("checksums"));
    sums->setAccessibleName(tr_("Somma e CRC-32 della memoria"));
    sums->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("progress"));
    bar->setAccessibleName(tr_("Avanzamento"));
    bar->setMinimumWidth(200);
    bar->setValue(0);
    timeLeft = new QLabel(this);
    timeLeft->setAccessibleName(tr_("Tempo rimasto"));
    stopBtn = new QPushButton(tr_("&Ferma"), this);
    stopBtn->setObjectName(QStringLiteral("stopbutton"));
    stopBtn->setAccessibleName(tr_("Ferma"));
    connect(stopBtn, &QPushButton::clicked, this, &MainWindow::stop);
    // Widgets added this way are covered while the status bar shows a temporary message. The
    // permanent ones below, with the progress and the stop button, stay visible.
    statusBar()->addWidget(sizeLabel);
    statusBar()->addWidget(sums);
    statusBar()->addPermanentWidget(bar);
    statusBar()->addPermanentWidget(timeLeft);
    statusBar()->addPermanentWidget(stopBtn);
}

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr_("&File"));
    file->addAction(action(QStringLiteral("open")));
    // Left empty here. fillRecentMenu fills it from the settings and again whenever the list
    // changes.
    recentMenu = file->addMenu(tr_("File &recenti"));
    file->addAction(action(QStringLiteral("save")));
    file->addAction(action(QStringLiteral("saveas")));
    file->addSeparator();
    file->addAction(action(QStringLiteral("autowrite")));
    file->addSeparator();
    file->addAction(action(QStringLiteral("quit")));
    QMenu *edit = menuBar()->addMenu(tr_("&Modifica"));
    edit->addAction(action(QStringLiteral("goto")));
    edit->addAction(action(QStringLiteral("fill")));
    QMenu *port = menuBar()->addMenu(tr_("&Porta"));
    port->addAction(action(QStringLiteral("connect")));
    port->addAction(action(QStringLiteral("disconnect")));
    port->addAction(action(QStringLiteral("detect")));
    QMenu *chip = menuBar()->addMenu(tr_("&Chip"));
    for (QAction *a : chipActions)
        chip->addAction(a);
    chip->addSeparator();
    chip->addAction(action(QStringLiteral("stop")));
    chip->addSeparator();
    chip->addAction(action(QStringLiteral("allbytes")));
    chip->addAction(action(QStringLiteral("production")));
    QMenu *help = menuBar()->addMenu(tr_("&Aiuto"));
    help->addAction(action(QStringLiteral("about")));
}

void MainWindow::restoreSettings(const Options &o)
{
    QSettings s;
    // The size for a first run. restoreGeometry leaves it alone when nothing has been stored.
    resize(1180, 760);
    restoreGeometry(s.value(QStringLiteral("geometry")).toByteArray());
    // Qt matches the stored layout to the toolbars by object name, so portbar and chipbar must
    // keep theirs or the user's arrangement is lost.
    restoreState(s.value(QStringLiteral("state")).toByteArray());
    QString kind = s.value(QStringLiteral("port/kind"), QStringLiteral("bench")).toString();
    // A value that is not recognised falls to index 3, the simulated bench, which is the default
    // as well, so a damaged setting does not select a real port.
    int idx = kind == QLatin1String("lpt1") ? 0 : kind == QLatin1String("lpt2") ? 1
        : kind == QLatin1String("path") ? 2 : 3;
    QString path = s.value(QStringLiteral("port/path")).toString();
    // A port given in the options replaces the stored kind and path together. LPT2, for example,
    // has lpt 2 and so gives index 1.
    if (o.connect) {
        idx = o.port.kind == PortChoice::Lpt ? o.port.lpt - 1 : o.port.kind == PortChoice::Path ? 2 : 3;
        path = o.port.kind == PortChoice::Path ? o.port.path : o.port.chipFile;
    }
    portBox->setCurrentIndex(idx);
    pathEdit->setText(path);
    // A part from the options wins. The stored one is looked up by name, and one that is missing
    // or no longer known leaves the default in place.
    if (!o.part) {
        QByteArray name = s.value(QStringLiteral("part")).toString().toLatin1();
        const struct part *p = name.isEmpty() ? nullptr : find_part(name.constData());
        if (p)
            chosen = p;
    }
    // The distance between the two pointers is the index, which holds because chosen points into
    // parts.
    partBox->setCurrentIndex((int)(chosen - parts));
    recent = s.value(QStringLiteral("recent")).toStringList();
    fillRecentMenu();
    // If this turns the action on, its toggled handler simply writes the same value back.
    action(QStringLiteral("allbytes"))->setChecked(s.value(QStringLiteral("allBytes"), false).toBool());
}

// Called from closeEvent once the close is accepted, not at each attempt.
void MainWindow::saveSettings()
{
    QSettings s;
    // Indexed by the port box's position, and restoreSettings maps the same words back. Keep the
    // two in step with the order of the entries.
    static const char *const kinds[] = { "lpt1", "lpt2", "path", "bench" };
    s.setValue(QStringLiteral("port/kind"), QString::fromLatin1(kinds[portBox->currentIndex()]));
    s.setValue(QStringLiteral("port/path"), pathEdit->text());
    s.setValue(QStringLiteral("part"), QString::fromLatin1(chosen->name));
    s.setValue(QStringLiteral("geometry"), saveGeometry());
    s.setValue(QStringLiteral("state"), saveState());
    s.setValue(QStringLiteral("recent"), recent);
}

// Turns the box's position into a port description: index 1 gives Lpt with lpt 2. The text field
// is read as a device path or as the simulated chip's file, depending on the kind.
PortChoice MainWindow::portSpec() const
{
    PortChoice p;
    int i = portBox->currentIndex();
    if (i <= 1) {
        p.kind = PortChoice::Lpt;
        p.lpt = i + 1;
    } else if (i == 2) {
        p.kind = PortChoice::Path;
        p.path = pathEdit->text();
    } else {
        p.kind = PortChoice::Bench;
        p.chipFile = pathEdit->text();
    }
    return p;
}

// Derives each control's state from the flags, and must be called after connected, opening, busy,
// producing, chosen or current changes. It only sets the look: the methods that start work test
// the flags again themselves, as they can also be called from timers and slots.
void MainWindow::updateState()
{
    bool idle = !busy && !opening;
    for (QAction *a : chipActions)
        a->setEnabled(connected && idle);
    action(QStringLiteral("detect"))->setEnabled(connected && idle);
    action(QStringLiteral("production"))->setEnabled(connected && idle && !producing);
    productionBtn->setEnabled(connected && idle && !producing);
    // Also enabled between two chips of a production, when no job runs: stop then ends the
    // production itself.
    action(QStringLiteral("stop"))->setEnabled(busy || producing);
    stopBtn->setEnabled(busy || producing);
    action(QStringLiteral("connect"))->setEnabled(!connected && idle);
    action(QStringLiteral("disconnect"))->setEnabled(connected && idle);
    // Going to an address changes nothing in the memory, so it is the one of these left enabled
    // while the worker is busy.
    for (const char *n : { "open", "save", "saveas", "fill", "goto" })
        action(QString::fromLatin1(n))->setEnabled(idle || QLatin1String(n) == QLatin1String("goto"));
    recentMenu->setEnabled(idle);
    portBox->setEnabled(!connected && idle);
    int kind = portBox->currentIndex();
    // The path has a meaning for the device and for the simulated bench only, the entries from 2
    // on.
    pathEdit->setEnabled(!connected && idle && kind >= 2);
    browseBtn->setEnabled(!connected && idle && kind >= 2);
    pathEdit->setPlaceholderText(kind == 3 ? tr_("file del chip (predefinito: at89c2051.sim)")
                                           : kind == 2 ? QStringLiteral("/dev/parport0, /dev/ttyUSB0") : QString());
    partBox->setEnabled(idle);
    // The memory is frozen during a job, a load or a save, so that what the table shows stays what
    // the worker was given.
    memory->setReadOnly(!idle);
    QString title = QStringLiteral("chipburn-gui - %1").arg(QString::fromLatin1(chosen->name));
    if (!current.isEmpty())
        title = QStringLiteral("%1 - %2").arg(QFileInfo(current).fileName(), title);
    setWindowTitle(title);
    sizeLabel->setText(QString::fromUtf8(_("%1: %2 byte")).arg(QString::fromLatin1(chosen->name)).arg(chosen->size));
}

// --- the log -------------------------------------------------------------------

void MainWindow::log(const QString &text)
{
    drainLog(); // what the worker said before comes first
    QString stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    // A text of several lines, such as a procedure, is split so that each line gets the stamp.
    // They share one stamp because they are one message.
    for (const QString &line : text.split(QLatin1Char('\n')))
        logLine(stamp, line);
}

void MainWindow::logLine(const QString &stamp, const QString &line)
{
    // Both values go in with one arg call, so a percent sign inside the line, from a file's name
    // for instance, is not taken as a placeholder.
    QString text = QStringLiteral("%1  %2").arg(stamp, line);
    logView->appendPlainText(text);
    if (logFile) {
        logFile->write((text + QLatin1Char('\n')).toUtf8());
        // Flushed line by line, so that the file is up to date even if the program ends abruptly.
        logFile->flush();
    }
}

void MainWindow::drainLog()
{
    // Takes the waiting lines in one go. They are stamped with the time at which they are shown,
    // not the time at which the worker posted them.
    const QStringList lines = LogQueue::instance()->take();
    QString stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    for (const QString &line : lines)
        logLine(stamp, line);
}

// --- the port ------------------------------------------------------------------

QString MainWindow::procedureText(const struct procedure &p) const
{
    QString text = tr_(p.title) + QLatin1String("\n\n");
    int n = 1;
    // The steps are an array of texts closed by a null pointer. They are numbered here, so the
    // catalogue holds them without numbers.
    for (const char *const *s = p.steps; *s; s++)
        text += QStringLiteral("%1. %2\n").arg(n++).arg(tr_(*s));
    return text.trimmed();
}

// Starts the opening and returns. opening stays set until onPortOpened has the answer, and
// meanwhile it blocks a second connection, a disconnection and the jobs.
void MainWindow::connectPort()
{
    if (connected || busy || opening)
        return;
    opening = true;
    updateState();
    PortChoice p = portSpec();
    log(QString::fromUtf8(_("Apertura della porta %1...")).arg(portBox->currentText()));
    emit askOpen(p);
}

// Second half of connectPort. The port counts as connected as soon as the worker has it, but as
// powered only once the operator confirms the procedure. portReady(true) is emitted at the end of
// that path alone.
void MainWindow::onPortOpened(bool ok, const QString &kind, const QString &why)
{
    opening = false;
    if (!ok) {
        log(QString::fromUtf8(_("Porta non aperta.")));
        updateState();
        alert(tr_("Porta non aperta"), why);
        emit portReady(false);
        // The window was asked to close while the port was opening and closeEvent put it off. With
        // no port to give back, the close can now go through.
        if (quitting)
            close();
        return;
    }
    connected = true;
    if (quitting) { // closed while it opened: given back at once
        // opening also covers the time a port takes to close. onPortClosed clears it and then
        // calls close() again because quitting is set.
        opening = true;
        emit askClose();
        return;
    }
    log(QString::fromUtf8(_("Porta aperta (%1), adattatore a riposo.")).arg(kind));
    // The operator puts the chip in before anything drives it.
    bool confirmed = confirm(tr_(power_up.title), procedureText(power_up));
    // The question runs an event loop of its own, so other slots may have run before it returned.
    // If disconnectPort did, the port is already on its way out and must not be closed a second
    // time.
    if (opening || !connected)
        return; // closed while the question was open (a stop signal)
    if (!confirmed) {
        log(tr_("Procedura di avvio annullata."));
        // A refused power-up gives the port back at once. powered is still false, so no power-down
        // procedure is shown.
        opening = true;
        updateState();
        emit askClose();
        return;
    }
    log(tr_("Procedura di avvio confermata."));
    powered = true;
    updateState();
    emit portReady(true);
}

// Closes in two halves, as connectPort opens. The answer to the power-down question is not used:
// the port is closed either way, and the box only holds things up until the operator has read it.
void MainWindow::disconnectPort()
{
    if (!connected || busy || opening)
        return;
    // Set before the question below, whose event loop could otherwise let a second close or a job
    // start on the same port.
    opening = true;
    updateState();
    // The power-down procedure after a power-up only.
    if (powered && stopSignal)
        log(procedureText(power_down));
    else if (powered)
        confirm(tr_(power_down.title), procedureText(power_down));
    powered = false;
    emit askClose();
}

void MainWindow::onPortClosed()
{
    // Remembered before the flag is cleared, so that portReady(false) is emitted only if there was
    // an open port to lose.
    bool was = connected;
    connected = false;
    opening = false;
    log(tr_("Porta chiusa."));
    updateState();
    if (was)
        emit portReady(false);
    // Resumes the close that closeEvent had put off. No port is connected now, so this attempt
    // gets past that stage.
    if (quitting)
        close();
}

// --- the chip ------------------------------------------------------------------

void MainWindow::runJob(Job job)
{
    // Starts one job at most. A call made while the port or the worker is in use is dropped, not
    // queued.
    if (!connected || busy || opening)
        return;
    if (job == Job::Lock1 || job == Job::Lock2) {
        int bit = job == Job::Lock1 ? 1 : 2;
        if (!confirm(tr_("Lock bit"), QString::fromUtf8(_("Scrivere il lock bit %1? Solo la cancellazione del chip lo toglie.")).arg(bit)))
            return;
    }
    // Indexed by the Job value, so the texts must follow the order of that enum. It differs from
    // the order of Step, which has tables of its own.
    static const char *const names[] = { N_("Signature"), N_("Cancellazione"), N_("Blank check"),
                                         N_("Lettura"), N_("Scrittura"), N_("Programmazione"),
                                         N_("Verifica"), N_("Lock bit 1"), N_("Lock bit 2") };
    busy = true;
    stopAsked = false;
    running = job;
    updateState();
    // Only these two jobs compare the chip with the memory, so the old differences are dropped for
    // them and stay readable during the others.
    if (job == Job::Verify || job == Job::Write)
        diffs->setRowCount(0);
    bar->setValue(0);
    timeLeft->clear();
    log(QString::fromUtf8(_("%1 del %2...")).arg(tr_(names[(int)job]), QString::fromLatin1(chosen->name)));
    jobClock.start();
    progressTimer->start();
    // Signature is the one job sent with false as the fourth argument. In the same spirit,
    // onJobDone takes a chip of another kind as that job's answer, and as a refusal for the other
    // jobs.
    emit askRun(job, memory->bytes(), chosen, job != Job::Signature,
                action(QStringLiteral("allbytes"))->isChecked() ? PROGRAM_ALL : PROGRAM_SKIP_FF);
}

// During a job this only leaves a request, and the end still arrives through onJobDone. Between
// two chips of a production there is no job to stop, so the production ends here.
void MainWindow::stop()
{
    if (producing && !busy) {
        endProduction();
        return;
    }
    if (!busy)
        return;
    // Remembered apart from the job's result: if the last byte was already done and the job still
    // ends well, productionChipDone sees the flag and does not go on to another chip.
    stopAsked = true;
    // Called directly from this thread. Sent as a queued signal, the request would wait behind the
    // very job it is meant to stop.
    work->requestStop();
    log(tr_("Stop richiesto: l'operazione finisce al prossimo byte."));
}

void MainWindow::showProgress()
{
    // The worker's counters are polled by a timer, so the refresh rate does not depend on how fast
    // bytes go by.
    Progress p = work->progress();
    if (!p.running || p.total <= 0)
        return;
    bar->setMaximum(p.total);
    bar->setValue(p.done);
    // The lower limit keeps the division away from zero, and at the total there is nothing left to
    // estimate.
    if (p.done > 0 && p.done < p.total) {
        double per = (double)p.ticks / p.done;
        // The average time per byte so far, times the bytes left. With 512 of 2048 bytes done in
        // 2386364 ticks, which are 2 s, the other 1536 take three times as long: 6.0 s.
        double left = per * (p.total - p.done) / TICKS_HZ;
        timeLeft->setText(QString::fromUtf8(_("mancano %1 s")).arg(seconds(left)));
    }
}

QString MainWindow::identityText(const JobResult &r) const
{
    QString sig = QStringLiteral("%1 %2 %3").arg(hex(r.sig[0], 2), hex(r.sig[1], 2), hex(r.sig[2], 2));
    switch (r.identity) {
    case CB_NO_CHIP:
        return QString::fromUtf8(_("Signature %1: nessun chip (zoccolo vuoto o contatto difettoso).")).arg(sig);
    case CB_UNKNOWN_CHIP:
        return QString::fromUtf8(_("Signature %1: signature di nessun chip conosciuto.")).arg(sig);
    // This case counts on found being set, as it names the part that was recognised. The default
    // case tests the pointer, since there it may be null.
    case CB_OTHER_PART:
        return QString::fromUtf8(_("Il chip e' un %1, non un %2.")).arg(QString::fromLatin1(r.found->name), QString::fromLatin1(chosen->name));
    default:
        return QString::fromUtf8(_("Signature: %1 (%2)")).arg(sig, r.found ? QString::fromLatin1(r.found->name) : tr_("nessun chip conosciuto"));
    }
}

// Describes one step, taking the figures from the whole report r. The step's own outcome comes
// from s, because r.result speaks for the job.
QString MainWindow::stepText(const JobResult &r, const StepReport &s) const
{
    // In the order of Step, where programming comes before reading.
    static const char *const names[] = { N_("Signature"), N_("Cancellazione"), N_("Programmazione"),
                                         N_("Lettura"), N_("Verifica"), N_("Blank check"),
                                         N_("Lock bit 1"), N_("Lock bit 2") };
    QString what;
    // Tested before the kind of step, since the figures of an interrupted step would be
    // incomplete.
    if (s.result == CB_STOPPED) {
        what = QString::fromUtf8(_("%1 interrotta: chiusura sicura fatta")).arg(tr_(names[(int)s.step]));
    } else {
        switch (s.step) {
        case Step::Signature:
            what = identityText(r);
            break;
        case Step::Erase:
            what = tr_("Chip cancellato");
            break;
        case Step::Program:
            // The skipped count is mentioned only when it is not zero, as when bytes of value FF
            // were left as the erase made them.
            if (r.skipped)
                what = QString::fromUtf8(_("Programmati %1 byte (%2 byte FF saltati)"))
                           .arg(r.written).arg(r.skipped);
            else
                what = QString::fromUtf8(_("Programmati %1 byte")).arg(r.written);
            break;
        case Step::Read:
            what = QString::fromUtf8(_("Chip letto: somma 0x%1, CRC-32 0x%2")).arg(hex(r.sum, 4), hex(r.crc, 8));
            break;
        case Step::Verify:
            if (s.result == CB_OK) {
                what = tr_("Verifica OK");
            } else {
                // A failed verification must bring at least one mismatch, because the first is
                // read without a test.
                const Mismatch &m = r.mismatches.first();
                // msgn picks the singular or the plural form from the count, which is then also
                // the text's first value.
                what = QString::fromUtf8(msgn("Verifica fallita: %1 byte diverso, il primo a 0x%2 (chip %3, file %4)",
                                              "Verifica fallita: %1 byte diversi, il primo a 0x%2 (chip %3, file %4)",
                                              (unsigned long)r.mismatches.size()))
                           .arg(r.mismatches.size()).arg(hex(m.addr, 4), hex(m.chip, 2), hex(m.image, 2));
            }
            break;
        case Step::Blank:
            what = s.result == CB_OK ? tr_("Il chip e' pulito") : tr_("Il chip NON e' pulito");
            break;
        case Step::Lock1:
            what = tr_("Lock bit 1 scritto");
            break;
        case Step::Lock2:
            what = tr_("Lock bit 2 scritto");
            break;
        }
    }
    return QString::fromUtf8(_("%1 (%2 ms)")).arg(what, QLocale().toString(s.ms, 'f', 1));
}

void MainWindow::onJobDone(const JobResult &r)
{
    // Cleared before all the rest: setPart, openFile and runJob return at once while busy is set.
    busy = false;
    progressTimer->stop();
    showProgress();
    timeLeft->clear(); // nothing is left once the job has ended
    // Fills the bar on success, as the last poll may have come before the final bytes.
    if (r.result == CB_OK && !r.steps.isEmpty())
        bar->setValue(bar->maximum());
    // For the signature job another identity is a result, reported below. For the others it means
    // the job was refused.
    if (r.identity != CB_OK && r.job != Job::Signature) {
        log(QString::fromUtf8(_("Operazione rifiutata: %1")).arg(identityText(r)));
    }
    if (r.result == CB_STOPPED)
        log(tr_("Operazione interrotta."));
    if (r.job == Job::Signature && r.result == CB_OK) {
        if (r.identity == CB_OK && r.found) {
            // Adopts the detected part. The memory is cut or padded to its size, and the part box
            // follows.
            setPart(r.found);
            log(QString::fromUtf8(_("Rilevato: %1")).arg(QString::fromLatin1(r.found->name)));
        } else if (r.identity == CB_NO_CHIP) {
            log(tr_("Nessun chip."));
        } else {
            log(tr_("Signature sconosciuta."));
        }
    }
    if (r.job == Job::Read && r.result == CB_OK) {
        setBuffer(r.data);
        // The memory no longer comes from the file. Without a name, Save asks for one instead of
        // overwriting that file with the chip's contents, and a change of the file on disk no
        // longer triggers a write.
        current.clear();
    }
    if (!r.mismatches.isEmpty()) {
        // Any older rows are replaced: setItem deletes the item that was in the cell and the table
        // owns the new one.
        diffs->setRowCount(r.mismatches.size());
        for (int i = 0; i < r.mismatches.size(); i++) {
            const Mismatch &m = r.mismatches[i];
            diffs->setItem(i, 0, new QTableWidgetItem(hex(m.addr, 4)));
            diffs->setItem(i, 1, new QTableWidgetItem(hex(m.chip, 2)));
            diffs->setItem(i, 2, new QTableWidgetItem(hex(m.image, 2)));
        }
        tabs->setCurrentWidget(diffs);
    }
    // Elapsed time as the window saw it, waiting included, so it can exceed the sum of the steps'
    // own times.
    log(QString::fromUtf8(_("Fine in %1 s.")).arg(seconds(jobClock.elapsed() / 1000.0)));
    updateState();
    emit jobFinished(r);
    // Before the test for quitting, so that a production cut short by closing still gets its last
    // chip counted and its summary logged.
    if (producing)
        productionChipDone(r);
    if (quitting) {
        close();
        return;
    }
    // The file changed while a job was running. The load goes through the timer again, and waits
    // as long as a production is in progress.
    if (pendingWrite && !producing) {
        pendingWrite = false;
        reloadTimer->start();
    }
}

// --- the buffer and files ---------------------------------------------------------

void MainWindow::setBuffer(const QByteArray &data)
{
    // Fits any data to the chosen part: for one of 2048 bytes, 1024 bytes get 1024 FF added at the
    // end, and 4096 are cut to the first 2048. Empty data gives an all-FF memory.
    QByteArray d = data.left(chosen->size);
    if (d.size() < chosen->size)
        d.append(QByteArray(chosen->size - d.size(), (char)0xFF));
    memory->setBytes(d);
    requestChecksum();
}

// p must point into parts. Changing part keeps the contents as far as they fit, so going to a
// smaller part and back leaves FF in the upper addresses. During a job, a load or a save the call
// has no effect, so the part given to the worker stays the chosen one.
void MainWindow::setPart(PartRef p)
{
    if (!p || busy)
        return;
    if (p != chosen) {
        chosen = p;
        setBuffer(memory->bytes());
    }
    // Set even when the part is unchanged, which keeps the box right when the call did not come
    // from it.
    partBox->setCurrentIndex((int)(p - parts));
    updateState();
}

void MainWindow::requestChecksum()
{
    // Each request carries a new number, and onChecksum shows only the answer with the latest.
    // After three quick edits numbered 5, 6 and 7, the answers to 5 and 6 are dropped.
    emit askChecksum(memory->bytes(), ++generation);
}

void MainWindow::onChecksum(int gen, quint16 sum, quint32 crc)
{
    if (gen != generation)
        return; // the buffer changed since
    sums->setText(QString::fromUtf8(_("Somma 0x%1, CRC-32 0x%2")).arg(hex(sum, 4), hex(crc, 8)));
    emit checksumShown();
}

void MainWindow::onEdited()
{
    requestChecksum();
}

void MainWindow::goToAddress(int addr)
{
    // The lower limit matters too, as the dialog's cast can turn a huge address into a negative
    // one.
    if (addr < 0 || addr >= chosen->size) {
        alert(tr_("Vai all'indirizzo"), QString::fromUtf8(_("Indirizzo fuori dalla memoria (0x0000-0x%1).")).arg(hex(chosen->size - 1, 4)));
        return;
    }
    QModelIndex i = memory->indexOf(addr);
    view->setCurrentIndex(i);
    view->scrollTo(i, QAbstractItemView::PositionAtCenter);
    view->setFocus();
}

// Both ends are included, so from equal to to is a valid range of one address. Nothing is written
// if any limit fails.
void MainWindow::fillRange(int from, int to, int value)
{
    if (busy)
        return;
    if (from < 0 || to >= chosen->size || from > to || value < 0 || value > 0xFF) {
        alert(tr_("Riempi la memoria"), QString::fromUtf8(_("Intervallo fuori dalla memoria (0x0000-0x%1).")).arg(hex(chosen->size - 1, 4)));
        return;
    }
    memory->fill(from, to, (quint8)value);
    log(QString::fromUtf8(_("Memoria da 0x%1 a 0x%2 riempita con %3.")).arg(hex(from, 4), hex(to, 4), hex(value, 2)));
}

// Hands the file to the worker with the part it must fit, and returns. The memory and current stay
// as they are until onLoaded has a good result.
void MainWindow::openFile(const QString &name)
{
    if (busy || name.isEmpty())
        return;
    busy = true;
    updateState();
    // The same clock that times the jobs. Sharing it works because busy keeps a load and a job
    // from overlapping.
    jobClock.start();
    emit askLoad(name, chosen);
}

void MainWindow::onLoaded(const LoadResult &r)
{
    busy = false;
    if (!r.ok) {
        log(QString::fromUtf8(_("File non caricato, la memoria non cambia.")));
        // The controls are released before the alert, whose modal box holds this slot until it is
        // answered.
        updateState();
        alert(tr_("File rifiutato"), r.error);
        emit fileLoaded(false);
        return;
    }
    // Taken as it comes, without the cutting and padding of setBuffer, so the worker's data must
    // already have the chosen part's size.
    memory->setBytes(r.data);
    // The sums arrived with the data, so no request is needed. The new number discards any answer
    // still on its way for the old contents.
    generation++;
    sums->setText(QString::fromUtf8(_("Somma 0x%1, CRC-32 0x%2")).arg(hex(r.sum, 4), hex(r.crc, 8)));
    current = QFileInfo(r.name).absoluteFilePath();
    QSettings().setValue(QStringLiteral("folder"), QFileInfo(current).absolutePath());
    addRecent(current);
    QString format = r.format == IMAGE_HEX ? QStringLiteral("Intel HEX")
        : r.format == IMAGE_SREC          ? QStringLiteral("S-record")
                                          : QStringLiteral("raw");
    log(QString::fromUtf8(_("Caricato %1 (%2): somma 0x%3, CRC-32 0x%4, in %5 ms."))
            .arg(r.name, format, hex(r.sum, 4), hex(r.crc, 8))
            .arg(jobClock.elapsed()));
    if (!r.notice.isEmpty())
        statusBar()->showMessage(r.notice); // also in the log, as the worker said it
    // Set again at each load, even for the same file: Qt stops watching a file that is removed or
    // renamed, as happens when a program saves by replacing it.
    if (action(QStringLiteral("autowrite"))->isChecked())
        watch(current);
    updateState();
    emit fileLoaded(true);
    emit checksumShown();
    // reloading tells a load caused by a change on disk from one the user asked for, which must
    // not write the chip by itself. Without a port the file is still reloaded and just not
    // written.
    if (action(QStringLiteral("autowrite"))->isChecked() && reloading) {
        reloading = false;
        if (connected)
            runJob(Job::Write);
    }
}

// Sends the present contents to the worker. busy blocks jobs, loads and edits until onSaved.
void MainWindow::saveFile(const QString &name)
{
    if (busy || name.isEmpty())
        return;
    busy = true;
    updateState();
    emit askSave(name, memory->bytes());
}

void MainWindow::onSaved(bool ok, const QString &name)
{
    busy = false;
    if (ok) {
        // A saved memory belongs to its new file, as with any Save as. After a failure current
        // keeps the previous name.
        current = QFileInfo(name).absoluteFilePath();
        QSettings().setValue(QStringLiteral("folder"), QFileInfo(current).absolutePath());
        addRecent(current);
        log(QString::fromUtf8(_("Memoria salvata in %1.")).arg(name));
    } else {
        log(tr_("File non salvato."));
    }
    updateState();
    if (!ok)
        alert(tr_("File non salvato"), QString::fromUtf8(_("%1: impossibile scrivere il file.")).arg(name));
    emit fileSaved(ok);
}

void MainWindow::addRecent(const QString &name)
{
    // Removed first and then put on top, so a file already in the list moves up and does not
    // appear twice. With the list full, a new name pushes out the eighth.
    recent.removeAll(name);
    recent.prepend(name);
    while (recent.size() > RECENT_MAX)
        recent.removeLast();
    QSettings().setValue(QStringLiteral("recent"), recent);
    fillRecentMenu();
}

void MainWindow::fillRecentMenu()
{
    recentMenu->clear();
    int n = 1;
    for (const QString &f : recent) {
        // The number after the ampersand is the entry's mnemonic key, one digit, as RECENT_MAX
        // stays below 10.
        QAction *a = recentMenu->addAction(QStringLiteral("&%1 %2").arg(n++).arg(f));
        // The name is copied into the lambda, because the list may have changed by the time the
        // entry is chosen.
        connect(a, &QAction::triggered, this, [this, f]() { openFile(f); });
    }
    if (recent.isEmpty())
        recentMenu->addAction(tr_("(nessuno)"))->setEnabled(false);
}

void MainWindow::watch(const QString &name)
{
    // One file at most is watched, so the previous one is dropped before the new one is added.
    if (!watcher->files().isEmpty())
        watcher->removePaths(watcher->files());
    if (!name.isEmpty())
        watcher->addPath(name);
}

void MainWindow::fileChanged()
{
    if (!action(QStringLiteral("autowrite"))->isChecked() || current.isEmpty())
        return;
    reloading = true;
    log(QString::fromUtf8(_("%1 e' cambiato: lo ricarico e scrivo il chip.")).arg(current));
    // A change during a job is only noted, and onJobDone starts the timer later. Otherwise the
    // timer starts, or starts over if it was already counting.
    if (busy)
        pendingWrite = true;
    else
        reloadTimer->start();
}

void MainWindow::dragEnterEvent(QDragEnterEvent *e)
{
    // Only the first item counts, and it must be a local file. dropEvent relies on this check when
    // it takes the first URL without testing the list.
    if (e->mimeData()->hasUrls() && !e->mimeData()->urls().isEmpty() &&
        e->mimeData()->urls().first().isLocalFile() && !busy)
        e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *e)
{
    QString f = e->mimeData()->urls().first().toLocalFile();
    e->acceptProposedAction();
    openFile(f);
}

// --- production ---------------------------------------------------------------------

void MainWindow::startProduction()
{
    if (!connected || busy || producing)
        return;
    producing = true;
    // Each production counts from zero. lastOutcome is 1 for passed, -1 for failed and 0 for
    // stopped or not yet known.
    nChips = nPassed = nFailed = nStopped = 0;
    lastOutcome = 0;
    again = false;
    chips->clear();
    summary->clear();
    tabs->setCurrentIndex(2);
    log(tr_("Produzione avviata."));
    updateState();
    nextChip();
}

// The rules of the one-shot run's --repeat: before each chip the power
// instructions and a question (the next chip, this chip again, the end);
// the end too once the count of chips passed is reached, or on a stop.
void MainWindow::nextChip()
{
    // The limit counts chips passed, not chips tried: with 10 set and 2 failures, 12 chips go
    // through the socket.
    if (stopSignal || (countBox->value() && nPassed >= countBox->value())) {
        endProduction();
        return;
    }
    QString text = nChips == 0
        ? QString::fromUtf8(_("Chip %1: spegni l'alimentazione, inserisci il CHIP, accendi l'alimentazione.")).arg(nChips + 1)
        : QString::fromUtf8(_("Chip %1: spegni l'alimentazione, togli il CHIP e inserisci il prossimo, accendi l'alimentazione.")).arg(nChips + 1);
    // Repeating the same chip is offered from the second question on, when there is one to repeat.
    ChipAnswer a = askChip(tr_("Produzione"), text, nChips > 0);
    // The production may have been ended while the question was open. endProduction then returns
    // at once, so calling it again does no harm.
    if (a == EndProduction || !producing || stopSignal) {
        endProduction();
        return;
    }
    again = a == SameChipAgain;
    if (again) {
        // The chip's first outcome gives way to this one.
        nPassed -= lastOutcome > 0;
        nFailed -= lastOutcome < 0;
    } else {
        nChips++;
    }
    counter->setText(QString::fromUtf8(_("Chip %1 in corso")).arg(nChips));
    // The loop goes on from the job's end: onJobDone calls productionChipDone, which schedules the
    // next nextChip.
    runJob(Job::Write);
}

QString MainWindow::productionCounts() const
{
    QString s = QString::fromUtf8(_("Chip: %1, riusciti: %2, falliti: %3")).arg(nChips).arg(nPassed).arg(nFailed);
    if (nStopped)
        s += QString::fromUtf8(_(", fermati: %1")).arg(nStopped);
    return s;
}

void MainWindow::productionChipDone(const JobResult &r)
{
    // As the one-shot run's --repeat: a chip passes only when every step
    // ran and passed; a stopped one is stopped, neither passed nor failed.
    // Its line has the time its steps took on the port's clock.
    double ms = 0;
    for (const StepReport &s : r.steps)
        ms += s.ms;
    QString outcome;
    if (r.result == CB_OK) {
        lastOutcome = 1;
        nPassed++;
        outcome = tr_("OK");
    } else if (r.result == CB_STOPPED) {
        lastOutcome = 0;
        nStopped++;
        outcome = tr_("fermato");
    } else {
        lastOutcome = -1;
        nFailed++;
        static const char *const names[] = { N_("signature"), N_("cancellazione"), N_("programmazione"),
                                             N_("lettura"), N_("verifica"), N_("blank check"),
                                             N_("lock bit 1"), N_("lock bit 2") };
        // With no step run, or with the wrong chip in the socket, the failure is put down to the
        // signature. Otherwise the last step reported is the one that failed.
        QString what = r.steps.isEmpty() || r.identity != CB_OK ? tr_("signature")
                                                                : tr_(names[(int)r.steps.last().step]);
        outcome = QString::fromUtf8(_("%1 (%2)")).arg(tr_("fallito"), what);
    }
    QString line = again ? QString::fromUtf8(_("Chip %1 (di nuovo): %2 in %3 s"))
                         : QString::fromUtf8(_("Chip %1: %2 in %3 s"));
    line = line.arg(nChips).arg(outcome, seconds(ms / 1000.0));
    // Built with the list as its parent, so the item adds itself at the end and the list owns it.
    QListWidgetItem *it = new QListWidgetItem(line, chips);
    it->setData(Qt::UserRole, r.result);
    log(line);
    counter->setText(productionCounts());
    // stopAsked ends the series even if this chip was completed before the request took effect.
    if (r.result == CB_STOPPED || stopAsked || !connected || quitting) {
        endProduction();
        return;
    }
    // Through the event loop, so that onJobDone returns before the next question opens, and does
    // not stay suspended under a modal box.
    QTimer::singleShot(0, this, &MainWindow::nextChip);
}

void MainWindow::endProduction()
{
    // May be reached more than once for the same production, from a stop, an answer or a signal.
    // Only the first call reports the totals.
    if (!producing)
        return;
    producing = false;
    QString s = productionCounts();
    summary->setText(s);
    log(s);
    log(tr_("Spegni l'alimentazione e togli il CHIP."));
    updateState();
}

// --- closing --------------------------------------------------------------------------

void MainWindow::terminate(int sig)
{
    // Set before all the rest, because the code resumed by the rejected question and by close()
    // looks at it to avoid asking anything more.
    stopSignal = sig;
    log(QString::fromUtf8(_("Segnale %1: la finestra si chiude.")).arg(sig));
    // With a job running, the production is ended by productionChipDone instead, once the
    // interrupted chip has been counted.
    if (producing && !busy)
        endProduction();
    // A question open now is answered no.
    if (QDialog *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
        d->reject();
    close();
}

// A close may take several attempts. While there is work to finish, the event is refused, quitting
// is set and the next piece is started; onJobDone and onPortClosed then call close() again. With a
// job on an open port the order is stop the job, close the port, save the settings and accept.
void MainWindow::closeEvent(QCloseEvent *e)
{
    if (busy) {
        // The job stops at its next byte, with its safe ending; then the port.
        quitting = true;
        stop();
        e->ignore();
        return;
    }
    // The port is being opened or closed. onPortOpened or onPortClosed takes the close up again
    // when the worker answers.
    if (opening) {
        quitting = true;
        e->ignore();
        return;
    }
    if (connected) {
        quitting = true;
        e->ignore();
        disconnectPort();
        return;
    }
    // Reached only with no job running and no port open, so the settings are written once, in
    // their final state.
    saveSettings();
    e->accept();
}
