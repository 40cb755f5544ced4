#include "ui/datasource.h"

DataSource::DataSource(Dataset& dataset, Guard guard, UserDialogs& dialogs, QObject* parent)
    : QObject(parent), m_dataset(dataset), m_guard(std::move(guard)), m_dialogs(dialogs)
{
}

bool DataSource::run(const std::function<void()>& body) const
{
    return m_guard(body);
}

bool DataSource::confirm(const QString& text) const
{
    return m_dialogs.confirm(text);
}

void SourceLink::attach(Dataset* dataset)
{
    if (dataset == m_dataset)
        return;
    detach();
    m_dataset = dataset;
    if (m_dataset)
        m_dataset->addLink(this);
}

void SourceLink::detach()
{
    if (m_dataset)
        m_dataset->removeLink(this);
    m_dataset = nullptr;
}
