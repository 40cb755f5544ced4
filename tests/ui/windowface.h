#pragma once

// The window's one face, as the form's style sheet gives it: the family of the
// page labels at the size of the controls.

#include <QFontInfo>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include "ui/mainform.h"
#include "ui_mainform.h"

struct WindowFace {
    QString family;
    int pixels = 0;
};

inline WindowFace windowFace(const Ui::TMainForm* ui)
{
    ui->Label1->ensurePolished();
    ui->DiskFilterEdit->ensurePolished();
    return {QFontInfo(ui->Label1->font()).family(), QFontInfo(ui->DiskFilterEdit->font()).pixelSize()};
}

inline std::string widgetName(const QWidget* widget)
{
    return (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                           : widget->objectName())
        .toStdString();
}

// Every visible widget of a dialog, its labels too, in the window's face; every
// label shows its letters whole.
inline void expectDialogInWindowFace(QWidget* dialog, const WindowFace& face)
{
    int checked = 0;
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        widget->ensurePolished();
        const QFontInfo font(widget->font());
        EXPECT_EQ(font.family(), face.family) << widgetName(widget);
        EXPECT_EQ(font.pixelSize(), face.pixels) << widgetName(widget);
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
            EXPECT_LE(label->fontMetrics().height(), label->contentsRect().height()) << widgetName(widget);
        }
        ++checked;
    }
    EXPECT_GT(checked, 5);
}
