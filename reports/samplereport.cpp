#include "reports/samplereport.h"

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
    return prepareReport(layout, rows);
}
