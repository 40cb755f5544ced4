/*
 * Implements the bound edit. Each refresh notice and each property change run showField, which
 * re-reads the field index, length limit, validator, read-only state and text. Every textEdited
 * goes to write, which puts the dataset into edit and sets the field under the guard, while
 * m_writing keeps the dataset's echo from overwriting what is typed.
 */
#include "ui/dbedit.h"

#include <QKeyEvent>

#include "ui/integerfieldvalidator.h"

namespace {
constexpr int kIntegerChars = 11;  // "-2147483647"
constexpr int kUnlimited = 32767;  // QLineEdit's own default
}  // namespace

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent), m_integerValidator(new IntegerFieldValidator(this))
{
    connect(this, &QLineEdit::textEdited, this, &DBEdit::write);
    // Layout notices are not among those that refresh this edit.
    m_binding.refreshOn({&SourceLink::onActive, &SourceLink::onRecord, &SourceLink::onData, &SourceLink::onState});
}

void DBEdit::setDataSource(DataSource* source)
{
    m_binding.setSource(source);
}

void DBEdit::setDataField(const QString& field)
{
    m_dataField = field;
    showField();
}

void DBEdit::setMaxChars(int maxChars)
{
    // A negative value is clamped to 0, which means the field's width.
    m_maxChars = std::max(maxChars, 0);
    showField();
}

void DBEdit::showField()
{
    if (m_writing)
        return;  // the dataset tells back what this edit wrote; its text stays as typed
    const Dataset* ds = m_binding.dataset();
    const bool active = ds && ds->active();
    m_field = active ? ds->fieldIndex(m_dataField) : -1;
    int limit = m_maxChars;
    // For example, a Character field 20 wide gives a limit of 20, and any other field type gives
    // 11.
    if (limit == 0 && m_field >= 0)
        limit = ds->table()->fields()[size_t(m_field)].type == dbf::FieldType::Character ? ds->fieldWidth(m_field)
                                                                                          : kIntegerChars;
    // With neither maxChars nor a field, the limit stays 0 and the edit takes 32767.
    setMaxLength(limit > 0 ? limit : kUnlimited);
    const bool integer = m_field >= 0 && ds->table()->fields()[size_t(m_field)].type != dbf::FieldType::Character;
    const QValidator* wanted = integer ? m_integerValidator : nullptr;
    if (validator() != wanted)
        setValidator(wanted);
    setReadOnly(!active || ds->readOnly());
    const QString value = m_field >= 0 ? ds->asString(m_field) : QString();
    // The text is set only when it differs, so a matching value leaves the cursor and selection
    // alone.
    if (value != text())
        setText(value);
}

void DBEdit::write(const QString& value)
{
    if (!m_binding.source() || m_field < 0)
        return;
    Dataset& ds = m_binding.source()->dataset();
    // This is set before the call because edit() and setAsString() notify the bound controls while
    // they run.
    m_writing = true;
    const bool ok = m_binding.source()->run([&] {
        if (ds.state() == DatasetState::Browse)
            ds.edit();
        // While an integer validator is in force, the typed text goes through fieldText before it
        // is stored.
        ds.setAsString(m_field, validator() ? IntegerFieldValidator::fieldText(value) : value);
    });
    m_writing = false;
    if (!ok)
        showField();
}

void DBEdit::keyPressEvent(QKeyEvent* event)
{
    // Escape drops the row's pending edit, as the bound controls of the grid do.
    if (event->key() == Qt::Key_Escape && m_binding.source()) {
        Dataset& ds = m_binding.source()->dataset();
        // Escape is used up only while a row is in edit or insert; otherwise it reaches QLineEdit.
        if (ds.state() == DatasetState::Edit || ds.state() == DatasetState::Insert) {
            m_binding.source()->run([&] { ds.cancel(); });
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}
