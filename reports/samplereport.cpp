#include "reports/samplereport.h"

#include <functional>
#include <utility>

#include "catalogue/dataset.h"

int SampleFrDBDataSet::fieldIndex(const QString& name) const
{
    return m_table.fieldIndex(name);
}

bool SampleFrDBDataSet::first()
{
    m_table.first();
    return !m_table.eof();
}

bool SampleFrDBDataSet::next()
{
    m_table.next();
    return !m_table.eof();
}

QString SampleFrDBDataSet::text(int field) const
{
    return m_table.asString(field);
}

PreparedReport prepareSampleReport(Dataset& samples, const QString& templateFile)
{
    const ReportTemplate layout = loadReportTemplate(templateFile);
    SampleFrDBDataSet rows(samples);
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
