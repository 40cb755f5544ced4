#pragma once

// The sample report: the template "SampleReport.lrf" run over the sample table
// through the report's data link SampleFrDBDataSet.

#include <QString>

#include "reports/preparedreport.h"

class Dataset;
class RunProgress;

inline const QString kSampleReportTemplate = QStringLiteral("SampleReport.lrf");

// The report's data link: the rows the table shows, from its first to its last,
// in its order and under its filter. Walking it moves the table's current row
// and leaves it on the last row.
class SampleFrDBDataSet final : public ReportRows {
public:
    // With a progress, every row is a step of the walk, and a cancelled progress
    // stops it with RunCancelled.
    explicit SampleFrDBDataSet(Dataset& table, RunProgress* progress = nullptr) : m_table(table), m_progress(progress)
    {
    }
    int fieldIndex(const QString& name) const override;
    bool first() override;
    bool next() override;
    QString text(int field) const override;

private:
    bool stepped();

    Dataset& m_table;
    RunProgress* m_progress;
    int m_done = 0;
    int m_total = 0;
};

// Loads the template anew from `templateFile` (relative names count from the
// working directory) and prepares it over `samples`, which it leaves on its
// last row with its after-scroll event fired once there (not at every row of
// the walk). A missing or malformed template raises ReportError before the
// table is touched. A cancelled progress stops the walk with RunCancelled.
PreparedReport prepareSampleReport(Dataset& samples, const QString& templateFile = kSampleReportTemplate,
                                   RunProgress* progress = nullptr);
