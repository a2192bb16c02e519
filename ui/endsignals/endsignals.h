#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// Turns the signals that end a session or stop a service (SIGINT, SIGTERM, SIGHUP) into a Qt
// signal on the thread that made the watcher, so that a window program ends the way it does
// when its window is closed: the port closed (its exclusive-use flag cleared) and the files
// flushed, where the signal's default action would end it on the spot. The handler only writes
// a byte to a pipe that the event loop watches. A signal the program was started to ignore
// (nohup) stays ignored. POSIX only; elsewhere, where such signals do not reach a window
// program, it watches nothing. One watcher at a time.
class EndSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit EndSignalWatcher(QObject* parent = nullptr);
    ~EndSignalWatcher() override; // the signals are handled as before it again

signals:
    // `count`: 1 for the first of these signals, 2 for the second, and so on.
    void endRequested(int count);

private:
    void Drain();

    int m_readFd = -1;
    int m_writeFd = -1;
    int m_count = 0;
    QSocketNotifier* m_notifier = nullptr;
    struct Previous;
    std::unique_ptr<Previous> m_previous;
};
