#include "ui/dblookupcombobox.h"

#include <QCompleter>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QStylePainter>

DBLookupComboBox::DBLookupComboBox(QWidget* parent) : QComboBox(parent)
{
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (!m_updating)
            choose(index);
    });
    m_data.refreshOn({&SourceLink::onActive, &SourceLink::onRecord, &SourceLink::onData, &SourceLink::onState});
    m_list.refreshOn({&SourceLink::onActive, &SourceLink::onLayout});
    // A post or cancel of the list table; changes typed into its edit buffer wait for it.
    m_list.link().onData = [this] {
        if (m_list.dataset()->state() == DatasetState::Browse)
            rebuildList();
    };
}

void DBLookupComboBox::setDataSource(DataSource* source)
{
    m_data.setSource(source);
}

void DBLookupComboBox::setListSource(DataSource* source)
{
    m_list.setSource(source);
}

void DBLookupComboBox::setDataField(const QString& field)
{
    m_dataField = field;
    showValue();
}

void DBLookupComboBox::setKeyField(const QString& field)
{
    m_keyField = field;
    rebuildList();
}

void DBLookupComboBox::setListField(const QString& field)
{
    m_listField = field;
    rebuildList();
}

void DBLookupComboBox::setAutoDropDown(bool on)
{
    if (on == m_autoDropDown)
        return;
    m_autoDropDown = on;
    setEditable(on);
    if (!on)
        return;
    // Typed text brings up the entries it begins, and the first of them is taken
    // when the text is left (Enter, Tab or a click elsewhere).
    auto* completer = new QCompleter(model(), this);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    setCompleter(completer);
    connect(lineEdit(), &QLineEdit::editingFinished, this, &DBLookupComboBox::commitTypedText);
}

void DBLookupComboBox::rebuildList()
{
    const Dataset* list = m_list.dataset();
    QStringList texts;
    m_keys.clear();
    m_rowOfKey.clear();
    if (list && list->active()) {
        const int key = list->fieldIndex(m_keyField);
        const int shown = list->fieldIndex(m_listField);
        if (key >= 0 && shown >= 0) {
            const int rows = list->recordCount();
            m_keys.reserve(size_t(rows));
            for (int row = 0; row < rows; ++row) {
                texts << list->displayText(row, shown);
                m_keys.push_back(list->displayText(row, key));
                m_rowOfKey.try_emplace(m_keys.back(), row);  // the first row of a key, as a look-up finds
            }
        }
    }
    // All entries in one insertion: a list of thousands of songs fills at once.
    m_updating = true;
    clear();
    addItems(texts);
    m_updating = false;
    showValue();
}

void DBLookupComboBox::showValue()
{
    const Dataset* data = m_data.dataset();
    int index = -1;
    if (data && data->active()) {
        const int field = data->fieldIndex(m_dataField);
        const QString key = field >= 0 ? data->asString(field) : QString();
        const auto found = key.isEmpty() ? m_rowOfKey.end() : m_rowOfKey.find(key);
        if (found != m_rowOfKey.end())
            index = found->second;
    }
    m_updating = true;
    setCurrentIndex(index);
    if (isEditable())
        setEditText(index >= 0 ? itemText(index) : QString());
    m_updating = false;
}

bool DBLookupComboBox::choose(int index)
{
    if (!m_data.source() || index < 0 || index >= int(m_keys.size()))
        return false;
    Dataset& data = m_data.source()->dataset();
    const QString key = m_keys[size_t(index)];
    const bool ok = m_data.source()->run([&] {
        if (data.state() == DatasetState::Browse)
            data.edit();
        data.setAsString(m_dataField, key);
    });
    showValue();
    return ok;
}

void DBLookupComboBox::commitTypedText()
{
    if (m_updating || !m_data.source())
        return;
    const QString typed = currentText();
    int index = findText(typed, Qt::MatchFixedString);
    if (index < 0 && !typed.isEmpty())
        index = findText(typed, Qt::MatchStartsWith);
    const Dataset& data = m_data.source()->dataset();
    const int field = data.active() ? data.fieldIndex(m_dataField) : -1;
    if (index >= 0 && index < int(m_keys.size()) && field >= 0 && m_keys[size_t(index)] != data.asString(field))
        choose(index);
    else
        showValue();  // nothing matches, or the same entry: show what the row holds
}

QString DBLookupComboBox::shownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The label is drawn a pixel in from either side of the field.
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, field.width() - 2);
}

void DBLookupComboBox::paintEvent(QPaintEvent* event)
{
    if (isEditable()) {
        QComboBox::paintEvent(event);  // the line edit shows the text
        return;
    }
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
