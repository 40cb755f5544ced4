#include "ui/typeselector.h"

#include <QAbstractItemView>
#include <QStyledItemDelegate>

namespace {

constexpr int kEntryHeight = 15;

class EntryDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kEntryHeight};
    }
};

}  // namespace

TypeSelector::TypeSelector(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Typed text stays as typed: inline completion would turn "Chord" into
    // "ChordLoop", and a case-blind match on Enter "chord" into "Chord", so that
    // the toggle filtered by another type. Nor does a list pop up while typing:
    // it would lie over the toggle below, and the click meant for the toggle would
    // pick an entry. The entries are one click away on the arrow.
    setCompleter(nullptr);
    view()->setItemDelegate(new EntryDelegate(this));
    m_binding.refreshOn({&SourceLink::onActive, &SourceLink::onRecord});
    // A post or cancel; changes typed into the edit buffer wait for it.
    m_binding.link().onData = [this] {
        if (m_binding.dataset()->state() == DatasetState::Browse)
            showType();
    };
}

void TypeSelector::setDataSource(DataSource* source)
{
    m_binding.setSource(source);
}

void TypeSelector::setListField(const QString& field)
{
    m_listField = field;
    showType();
}

void TypeSelector::showType()
{
    const Dataset* ds = m_binding.dataset();
    if (!ds || !ds->active())
        return;
    const int field = ds->fieldIndex(m_listField);
    if (field >= 0 && ds->currentRow() >= 0)
        setEditText(ds->asString(field));
}
