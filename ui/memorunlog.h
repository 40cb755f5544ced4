#pragma once

#include "runlog/runlog.h"

class QPlainTextEdit;

// The run log of the "Sample -> MPC" page. Each entry is painted at once, without
// handling input, so that a long run shows how far it has come.
class MemoRunLog final : public RunLog {
public:
    explicit MemoRunLog(QPlainTextEdit* memo) : m_memo(memo) {}
    void appendLine(const QString& line) override;
    void clear() override;

private:
    QPlainTextEdit* m_memo;
};
