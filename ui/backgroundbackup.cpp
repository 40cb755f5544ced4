#include "ui/backgroundbackup.h"

#include "backup/backuparchive.h"

BackgroundBackup::BackgroundBackup(std::unique_ptr<BackupSnapshot> snapshot, QObject* parent)
    : QObject(parent), m_snapshot(std::move(snapshot))
{
}

void BackgroundBackup::start()
{
    if (m_thread.joinable() || !m_snapshot)
        return;
    m_thread = std::thread([this] {
        try {
            m_snapshot->writeArchive();
        } catch (...) {
            m_failure = std::current_exception();  // raised again by finish(), on the window's thread
        }
        emit done();
    });
}

BackgroundBackup::~BackgroundBackup()
{
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundBackup::finish()
{
    start();
    if (m_thread.joinable())
        m_thread.join();
    m_snapshot.reset();  // the copy of the tables is no longer needed
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
}
