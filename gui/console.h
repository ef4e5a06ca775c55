// SPDX-License-Identifier: GPL-2.0-or-later
// The window as a platform of the texts that the shared front-end code
// prints (front/texts.cpp: a port refused, a port's failures, an Intel HEX
// file refused, long pulses): con_error appends them to the
// log pane's queue, from whichever thread the core runs on, and a thread
// may collect its own lines besides, for a dialog.
#ifndef CHIPBURN_GUI_CONSOLE_H
#define CHIPBURN_GUI_CONSOLE_H

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

// Whole lines posted by any thread, taken by the window's.
class LogQueue : public QObject {
    Q_OBJECT
public:
    static LogQueue *instance();
    // Text as the platform functions get it: a line is whole at its '\n'.
    void post(const QString &text);
    QStringList take();

signals:
    // Emitted on the posting thread; the window's connection queues it.
    void posted();

private:
    QMutex mutex;
    QString partial;
    QStringList lines;
};

// While one lives, the lines that its thread posts are also kept in it.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    QString text() const { return kept.trimmed(); }

private:
    friend void capture_text(const QString &text);
    QString kept;
    ConsoleCapture *outer;
};

#endif
