#pragma once

// The start-up backup's compression beside the open window: the tables were
// copied while none was open (BackupSnapshot); this writes the archive from that
// copy on a thread of its own and says when it is done. Its failure is kept for
// the window to report as the backup's error.

#include <QObject>

#include <exception>
#include <memory>
#include <thread>

class BackupSnapshot;

class BackgroundBackup final : public QObject {
    Q_OBJECT
public:
    explicit BackgroundBackup(std::unique_ptr<BackupSnapshot> snapshot, QObject* parent = nullptr);
    ~BackgroundBackup() override;  // waits for the archive; a failure then goes unreported

    // Starts writing the archive on a thread of its own (once).
    void start();
    // Waits until the archive is complete or has failed (starting it first if need
    // be), and then raises its failure, once.
    void finish();

signals:
    // On the thread of this object, when the archive is complete or has failed.
    void done();

private:
    std::unique_ptr<BackupSnapshot> m_snapshot;
    std::exception_ptr m_failure;
    std::thread m_thread;
};
