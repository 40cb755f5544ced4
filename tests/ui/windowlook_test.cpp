#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <map>

#include "sampler/kitplan.h"
#include "reports/previewdialog.h"
#include "tests/ui/windowface.h"
#include "tests/ui/windowsession.h"
#include "ui/mpckitspage.h"
#include "ui_mpckitspage.h"

// How the window looks to the user: one face throughout, labels that show their
// letters whole, grid titles cut with an ellipsis, and the filter panel's type
// selector that leaves the toggle below it free while typing.

namespace {

// A label that shows a picture rather than text.
bool isPicture(const QWidget* widget)
{
    const auto* label = qobject_cast<const QLabel*>(widget);
    return label && label->text().isEmpty();
}

// The memos that show fixed-pitch output, in Courier New by design.
bool isFixedPitchMemo(const QWidget* widget, const Ui::TMainForm* ui, MpcKitsPage* kits)
{
    for (const QWidget* memo : std::initializer_list<const QWidget*>{ui->ProgramReportMemo, kits->ui()->MpcKitsMemo}) {
        if (widget == memo || memo->isAncestorOf(widget))
            return true;
    }
    return false;
}

}  // namespace

// Every control on every page, the filter panel and the tab bar are drawn in the
// face of the page labels, at the form's size; every label shows its letters
// whole, below the page's top edge.
TEST(WindowLook, OneFaceThroughoutAndLabelsShowTheirLettersWhole)
{
    WindowSession s;
    QTabWidget* pages = s.ui->MainPageControl;
    s.ui->Label1->ensurePolished();
    const QString family = QFontInfo(s.ui->Label1->font()).family();
    const int controlPixels = QFontInfo(s.ui->DiskFilterEdit->font()).pixelSize();
    EXPECT_EQ(controlPixels, QFontInfo(s.ui->rootDirEdit->font()).pixelSize());
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QApplication::processEvents();
        SCOPED_TRACE(pages->tabText(page).toStdString());
        for (QWidget* widget : s.form->findChildren<QWidget*>()) {
            if (!widget->isVisible() || widget->isWindow() || isPicture(widget) ||
                isFixedPitchMemo(widget, s.ui, s.form->mpcKitsPage()))
                continue;
            widget->ensurePolished();
            const QFontInfo font(widget->font());
            const std::string name =
                (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                : widget->objectName())
                    .toStdString();
            EXPECT_EQ(font.family(), family) << name;
            auto* label = qobject_cast<QLabel*>(widget);
            if (!label) {
                EXPECT_EQ(font.pixelSize(), controlPixels) << name;
                continue;
            }
            // Descenders included, and not flush on the page's top edge.
            EXPECT_LE(label->fontMetrics().height() * label->text().count('\n') + label->fontMetrics().height(),
                      label->contentsRect().height())
                << name;
            if (label->parentWidget() != s.form.get()) {
                EXPECT_GT(label->y(), 0) << name;
            }
        }
    }
}

// The report preview that the MPC Kits page opens for a credits sheet wears the
// window's face, as the other dialogs do, not the page labels' style.
TEST(WindowLook, TheReportPreviewWearsTheWindowsFace)
{
    WindowSession s;
    const WindowFace face = windowFace(s.ui);
    MpcKitsPage* kits = s.form->mpcKitsPage();
    s.showPage(kits);
    const QString program = QDir::currentPath() + "/Beat.pgm";
    mpc::kitProgram({"KI00000"}).writeFile(QFile::encodeName(program).toStdString());
    kits->ui()->ProgramFileEdit->setText(program);
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* preview = qobject_cast<PreviewDialog*>(QApplication::activeModalWidget());
        if (!preview) {
            ADD_FAILURE() << "no preview shown";
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            return;
        }
        QApplication::processEvents();
        expectDialogInWindowFace(preview, face);
        shown = true;
        preview->reject();
    });
    kits->ui()->CreditsSheetButton->click();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(s.log.errorReports.isEmpty()) << s.log.errorReports.join("|").toStdString();
}

// A style that keeps the titles the header hands it to draw, with their room.
class TitleRecorder final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
            header && (element == CE_Header || element == CE_HeaderLabel))
            titles[header->section] = header->text;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    mutable std::map<int, QString> titles;
};

// A grid title wider than its column is drawn with its beginning and an ellipsis,
// not cut in the middle of a letter; its tool tip shows it whole.
TEST(WindowLook, AGridTitleTooWideForItsColumnEndsInAnEllipsis)
{
    WindowSession s;
    s.showPage(s.ui->SampleTabSheet);
    DBGrid* grid = s.ui->DBGrid1;
    QHeaderView* header = grid->horizontalHeader();
    auto* recorder = new TitleRecorder(QStyleFactory::create(QStringLiteral("Fusion")));
    recorder->setParent(header);
    header->setStyle(recorder);
    (void)header->viewport()->grab();
    int section = -1;
    for (int i = 0; i < header->count(); ++i) {
        if (grid->model()->headerData(i, Qt::Horizontal).toString() == "INSTRUMENTTYPEID")
            section = i;
    }
    ASSERT_GE(section, 0);
    ASSERT_TRUE(recorder->titles.count(section));
    const QString drawn = recorder->titles[section];
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    EXPECT_TRUE(drawn.endsWith(QChar(0x2026))) << drawn.toStdString();
    EXPECT_TRUE(QStringLiteral("INSTRUMENTTYPEID").startsWith(drawn.chopped(1))) << drawn.toStdString();
    EXPECT_LE(header->fontMetrics().horizontalAdvance(drawn), header->sectionSize(section) - 2 * margin);
    EXPECT_EQ(grid->model()->headerData(section, Qt::Horizontal, Qt::ToolTipRole).toString(), "INSTRUMENTTYPEID");
    // A title that fits is drawn as it is.
    const int id = 0;
    EXPECT_EQ(recorder->titles[id], grid->model()->headerData(id, Qt::Horizontal).toString());
}

// Typing into the sample type selector leaves the toggle below it free: a list
// shown while typing does not lie over the toggle, and a click where the toggle
// stands, delivered to the window as a user's click is (so that an open list
// would take it), switches the filter on for the type typed.
TEST(WindowLook, TypingIntoATypeSelectorLeavesTheToggleBelowFree)
{
    WindowSession s;
    QComboBox* selector = s.ui->SampleDBComboBox;
    QPushButton* toggle = s.ui->SampleTypeToggleBox;
    WindowSession::click(selector->lineEdit());
    selector->lineEdit()->selectAll();
    QTest::keyClicks(selector->lineEdit(), "Chord");
    QApplication::processEvents();
    const QPoint onToggle = toggle->mapToGlobal(toggle->rect().center());
    if (QWidget* popup = QApplication::activePopupWidget()) {
        EXPECT_FALSE(popup->geometry().contains(onToggle)) << "a list lies over the toggle";
    }
    QWindow* window = s.form->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, {}, window->mapFromGlobal(onToggle));
    QApplication::processEvents();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(selector->currentText(), "Chord");
    EXPECT_EQ(s.catalogue().SampleDbf.filter(), "SampleTypeID=6");
    EXPECT_TRUE(s.log.errorReports.isEmpty()) << s.log.errorReports.join("|").toStdString();
}
