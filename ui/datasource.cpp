/*
 * Implements the data source's guarded calls and its delete confirmation, finds the dataset bound
 * to a widget by walking up its parents, and keeps a link registered with at most one dataset. The
 * delete notes the row's state and record number before asking and deletes only if the dataset
 * still matches once the question closes.
 */
#include "ui/datasource.h"

#include <QWidget>

namespace {
const QString kDeleteQuestion = QStringLiteral("Delete record?");
}  // namespace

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

void DataSource::confirmAndDelete() const
{
    Dataset& ds = m_dataset;
    if (!ds.active())
        return;
    const bool newRow = ds.state() == DatasetState::Insert;
    const uint32_t recno = ds.physicalRecNo();
    // A row in browse with record number zero has nothing to delete; a new row is still dropped.
    if (!newRow && recno == 0)
        return;
    if (!confirm(kDeleteQuestion))
        return;
    // The question is a window of its own: what happened meanwhile decides.
    const bool same = newRow ? ds.state() == DatasetState::Insert
                             : ds.state() != DatasetState::Insert && ds.physicalRecNo() == recno;
    if (same)
        run([&] { ds.remove(); });
}

Dataset* boundDatasetOf(const QWidget* widget)
{
    // The nearest BoundControl ancestor wins, so a combo box's list reports its box's dataset.
    for (; widget; widget = widget->parentWidget()) {
        if (const auto* control = dynamic_cast<const BoundControl*>(widget))
            return control->boundDataset();
    }
    return nullptr;
}

void SourceLink::attach(Dataset* dataset)
{
    // Re-attaching to the same dataset returns early, so the link never registers twice.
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
