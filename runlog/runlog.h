#pragma once

#include <QString>
#include <QStringList>

// Where the runs write their log: the window's log box, standard output of the
// headless program, or a list in the tests. One call is one entry; a tool's
// output is one entry even when it holds several lines.
class RunLog {
public:
    virtual ~RunLog() = default;
    virtual void appendLine(const QString& line) = 0;
    virtual void clear() = 0;
};

// Keeps the entries in memory.
class StringListRunLog final : public RunLog {
public:
    void appendLine(const QString& line) override { m_lines.append(line); }
    void clear() override { m_lines.clear(); }
    const QStringList& lines() const { return m_lines; }

private:
    QStringList m_lines;
};

// The last line of a run that the user stopped.
inline QString runStoppedLine(int done, int total)
{
    return QStringLiteral("Stopped by the user: %1 of %2 files done").arg(done).arg(total);
}

class QTextStream;

// Writes every entry to a stream as it comes, followed by a line break, and
// flushes, so that a long run shows its progress. clear() has nothing to take back.
class StreamRunLog final : public RunLog {
public:
    explicit StreamRunLog(QTextStream& out) : m_out(out) {}
    void appendLine(const QString& line) override;
    void clear() override {}

private:
    QTextStream& m_out;
};
