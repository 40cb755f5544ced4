#pragma once

// The navigator: ten buttons acting on its data source's dataset (first, prior,
// next, last, insert, delete, edit, post, cancel, refresh), sharing its width
// equally, enabled as the dataset's state allows and taking no keyboard focus.
// Delete asks "Delete record?" and deletes only on OK.

#include <QPointer>
#include <QWidget>

#include <array>

#include "ui/datasource.h"

class QAbstractButton;

class DBNavigator : public QWidget {
    Q_OBJECT
public:
    enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh, ButtonCount };

    explicit DBNavigator(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    QAbstractButton* button(int index) const;  // 0..9 in the order above

private:
    void click(int index);
    void updateButtons();

    SourceBinding m_binding{[this] { updateButtons(); }};
    std::array<QAbstractButton*, ButtonCount> m_buttons{};
};
