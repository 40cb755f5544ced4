#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <map>

#include "reports/previewdialog.h"
#include "tests/ui/testprogramfolder.h"
#include "ui/errorreport.h"
#include "ui/mainform.h"
#include "ui/userdialogs.h"
#include "ui_mainform.h"

namespace {

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(QColor c)
{
    const auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a label's text as it shows in its window: the window is
// rendered, the label's area cut out; its commonest colour is the background, the
// colour standing out most from it the text's.
double shownContrast(QLabel* label)
{
    QWidget* window = label->window();
    const QImage image =
        window->grab(QRect(label->mapTo(window, QPoint(0, 0)), label->size())).toImage().convertToFormat(
            QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            most = count;
            background = colour;
        }
    }
    double best = 1.0;
    for (const auto& [colour, count] : counts)
        best = std::max(best, contrast(QColor(colour), QColor(background)));
    return best;
}

// Every label with text in the window, with the contrast it shows.
void expectLegible(QWidget* window, const char* what)
{
    ASSERT_NE(window, nullptr) << what << ": no modal window opened";
    int checked = 0;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().trimmed().isEmpty())
            continue;
        ++checked;
        EXPECT_GE(shownContrast(label), 4.5) << what << ": \"" << label->text().toStdString() << "\"";
    }
    EXPECT_GT(checked, 0) << what;
}

// Runs `look` on the modal window that opens next, then closes it.
void whenModalOpens(std::function<void(QWidget*)> look)
{
    QTimer::singleShot(0, [look = std::move(look)] {
        QWidget* modal = QApplication::activeModalWidget();
        look(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.valid());
        ASSERT_TRUE(QFile::copy(MPC_SOURCE_DIR "/reports/SampleReport.lrf", m_folder.work() + "/SampleReport.lrf"));
        m_form = std::make_unique<TMainForm>();  // the real dialogs
        Dataset& samples = m_form->catalogue().SampleDbf;
        samples.append();
        samples.setAsString("SampleTitle", "Kick A");
        samples.post();
        m_form->show();
    }

    TestProgramFolder m_folder;
    std::unique_ptr<TMainForm> m_form;
};

// The window's lime labels stay on its pages: every dialog it opens, the preview
// and the preview's own dialogs show their text legibly.
TEST_F(Dialogs, EveryDialogsTextStandsOutFromItsBackground)
{
    QtUserDialogs dialogs(m_form.get());
    whenModalOpens([](QWidget* w) { expectLegible(w, "start-up message"); });
    dialogs.showMessage(QStringLiteral("Database initialized ... start application again"));
    whenModalOpens([](QWidget* w) { expectLegible(w, "Delete record?"); });
    dialogs.confirm(QStringLiteral("Delete record?"));
    whenModalOpens([](QWidget* w) { expectLegible(w, "error report"); });
    dialogs.showErrorReport(errorReportText(QStringLiteral("Something failed")));
    whenModalOpens([](QWidget* w) { expectLegible(w, "folder dialog"); });
    dialogs.chooseFolder(m_folder.work());

    bool previewSeen = false;
    whenModalOpens([&](QWidget* w) {
        auto* preview = qobject_cast<PreviewDialog*>(w);
        ASSERT_NE(preview, nullptr);
        previewSeen = true;
        preview->showFind();
        expectLegible(preview, "preview");
        whenModalOpens([](QWidget* help) { expectLegible(help, "preview help"); });
        preview->findChild<QToolButton*>("helpButton")->click();
        whenModalOpens([](QWidget* save) { expectLegible(save, "save dialog"); });
        preview->findChild<QToolButton*>("saveButton")->click();
    });
    m_form->ui()->GenerateSampleReportButton->click();
    EXPECT_TRUE(previewSeen);
}

}  // namespace
