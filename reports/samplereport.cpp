#include "reports/samplereport.h"

#include <functional>
#include <utility>

#include "catalogue/dataset.h"
#include "runlog/runprogress.h"

int SampleFrDBDataSet::fieldIndex(const QString& name) const
{
    return m_table.fieldIndex(name);
}

bool SampleFrDBDataSet::first()
{
    m_done = 0;
    m_total = m_progress ? m_table.displayRowCount() : 0;
    m_table.first();
    return stepped();
}

bool SampleFrDBDataSet::next()
{
    ++m_done;
    m_table.next();
    return stepped();
}

bool SampleFrDBDataSet::stepped()
{
    const bool more = !m_table.eof();
    if (m_progress) {
        m_progress->step(m_done, m_total, std::string());
        if (more && m_progress->cancelled())
            throw RunCancelled();
    }
    return more;
}

QString SampleFrDBDataSet::text(int field) const
{
    return m_table.asString(field);
}

PreparedReport prepareSampleReport(Dataset& samples, const QString& templateFile, RunProgress* progress)
{
    const ReportTemplate layout = loadReportTemplate(templateFile);
    SampleFrDBDataSet rows(samples, progress);
    // Every move of the walk would run the table's after-scroll handler (the
    // Samples page loads the row's waveform picture there), 100,000 times for
    // 100,000 rows, while the window shows none of it before the walk ends. It
    // runs once instead, on the row the walk ends on, also when the walk fails.
    std::function<void(Dataset&)> afterScroll = std::exchange(samples.afterScroll, nullptr);
    const auto resume = [&] {
        samples.afterScroll = afterScroll;
        if (afterScroll && samples.active() && !samples.isEmpty())
            afterScroll(samples);
    };
    PreparedReport report;
    try {
        report = prepareReport(layout, rows);
    } catch (...) {
        resume();
        throw;
    }
    resume();
    return report;
}
