/*
 * Shows a break for chopping into hits and hands back what the caller is to catalogue. The break
 * is read into a ChopSession, whose analysis is re-run whenever the sensitivity slider or the
 * slices box changes. The waveform view edits the session's cuts directly and emits cutsChanged,
 * which refreshes the tempo, the hit count and the OK button. A click on a slice comes back as
 * playHit, which plays it through the replaceable player function, by default a QProcess kept
 * beside the dialog. After OK, request() gathers the session's analysis and the widgets' choices.
 */
#include "ui/chopdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "browse/sampleplayback.h"
#include "catalogue/catalogue.h"
#include "catalogue/dataset.h"
#include "catalogue/fspath.h"
#include "chop/audio.h"
#include "import/toolrunner.h"
#include "ui/chopwaveformview.h"

namespace {

// Even slices are 2 to 64; 0 ("onsets", also typed as "off") cuts at the onsets.
// 1 is no choice: the arrows step over it and a typed 1 is not taken.
class SlicesBox final : public QSpinBox {
public:
    explicit SlicesBox(QWidget* parent) : QSpinBox(parent)
    {
        setRange(0, chop::kMaxSlices);
        // The special value text is shown in place of the minimum, 0.
        setSpecialValueText(ChopDialog::tr("onsets"));
    }

    void stepBy(int steps) override
    {
        const int from = value();
        // Example: stepping up from 0 gives 1, which is below kMinSlices, so the box jumps to
        // kMinSlices. Stepping down from kMinSlices lands below it and, since it did not start at
        // 0, goes to 0.
        int to = std::clamp(from + steps, minimum(), maximum());
        if (to > 0 && to < chop::kMinSlices)
            to = from == 0 ? chop::kMinSlices : 0;
        setValue(to);
    }

protected:
    QValidator::State validate(QString& text, int& pos) const override
    {
        const QString typed = text.trimmed();
        if (typed.compare(QStringLiteral("off"), Qt::CaseInsensitive) == 0)
            return QValidator::Acceptable;
        // A non-empty prefix of "off", such as "o" or "of", is left Intermediate so the typing can
        // go on.
        if (QStringLiteral("off").startsWith(typed, Qt::CaseInsensitive) && !typed.isEmpty())
            return QValidator::Intermediate;
        // Numbers go through the base validator first. Only its Acceptable answers for 1 up to
        // kMinSlices - 1 are demoted.
        const QValidator::State state = QSpinBox::validate(text, pos);
        bool number = false;
        const int n = typed.toInt(&number);
        if (state == QValidator::Acceptable && number && n > 0 && n < chop::kMinSlices)
            return QValidator::Intermediate;  // perhaps the start of 10-19
        return state;
    }

    int valueFromText(const QString& text) const override
    {
        // Anything else parses as the base box parses it, including the special value text.
        if (text.trimmed().compare(QStringLiteral("off"), Qt::CaseInsensitive) == 0)
            return 0;
        return QSpinBox::valueFromText(text);
    }
};

chop::Audio readBreak(const QString& file) { return chop::readAudio(toFsPath(file)); }

// The slider runs from 0 to kSliderSteps, and reanalyse divides by it, so the session sees 0.0 to
// 1.0. Example: a slider value of 35 reaches it as 0.35, and the start value 50 as 0.5.
constexpr int kSliderSteps = 100;

}  // namespace

// m_session is declared after m_source, so readBreak sees the source's file. A break that cannot
// be read throws here, before any widget is built.
ChopDialog::ChopDialog(Catalogue& catalogue, BreakSource source, QString targetDir, QWidget* parent)
    : QDialog(parent),
      m_catalogue(catalogue),
      m_source(std::move(source)),
      m_targetDir(std::move(targetDir)),
      m_session(readBreak(m_source.file))
{
    setWindowTitle(tr("Chop \"%1\"").arg(m_source.title));
    // The default player forwards to playWithoutWaiting. Tests replace it after construction.
    player = [this](const QString& file, int64_t start, int64_t length) { playWithoutWaiting(file, start, length); };

    waveform = new ChopWaveformView(m_session, this);
    waveform->setMinimumSize(760, 200);
    sensitivitySlider = new QSlider(Qt::Horizontal, this);
    sensitivitySlider->setRange(0, kSliderSteps);
    sensitivitySlider->setValue(kSliderSteps / 2);
    slicesBox = new SlicesBox(this);
    tempoLabel = new QLabel(this);
    hitsLabel = new QLabel(this);
    sampleTypeBox = new QComboBox(this);
    instrumentBox = new QComboBox(this);
    // fillChoices preselects the source's current type when it has one.
    fillChoices(sampleTypeBox, catalogue.SampleTypeDbf, QStringLiteral("Type"), m_source.sampleTypeId);
    fillChoices(instrumentBox, catalogue.InstrumentTypeDbf, QStringLiteral("Type"), m_source.instrumentTypeId);
    kitFolderEdit = new QLineEdit(this);
    kitFolderEdit->setPlaceholderText(tr("no kit"));
    auto* kitButton = new QPushButton(tr("Folder…"), this);
    bankBox = new QComboBox(this);
    bankBox->addItems({QStringLiteral("12"), QStringLiteral("16")});
    notesBox = new QComboBox(this);
    notesBox->addItem(tr("drums"), int(mpc::NoteLayout::Drums));
    notesBox->addItem(tr("chromatic"), int(mpc::NoteLayout::Chromatic));
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* form = new QFormLayout;
    form->addRow(tr("Sensitivity"), sensitivitySlider);
    form->addRow(tr("Even slices"), slicesBox);
    auto* tempoRow = new QHBoxLayout;
    tempoRow->addWidget(tempoLabel);
    tempoRow->addStretch();
    tempoRow->addWidget(hitsLabel);
    form->addRow(tr("Tempo"), tempoRow);
    form->addRow(tr("Sample type"), sampleTypeBox);
    form->addRow(tr("Instrument"), instrumentBox);
    auto* kitRow = new QHBoxLayout;
    kitRow->addWidget(kitFolderEdit, 1);
    kitRow->addWidget(kitButton);
    kitRow->addWidget(new QLabel(tr("Bank"), this));
    kitRow->addWidget(bankBox);
    kitRow->addWidget(new QLabel(tr("Notes"), this));
    kitRow->addWidget(notesBox);
    form->addRow(tr("Kit folder"), kitRow);
    form->addRow(QString(), new QLabel(tr("The hits are written into %1, as the convert run writes them.")
                                           .arg(m_targetDir.isEmpty() ? tr("the working folder's sample-type folders")
                                                                      : m_targetDir),
                                       this));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(waveform, 1);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(sensitivitySlider, &QSlider::valueChanged, this, &ChopDialog::reanalyse);
    connect(slicesBox, &QSpinBox::valueChanged, this, &ChopDialog::reanalyse);
    connect(waveform, &ChopWaveformView::cutsChanged, this, &ChopDialog::showCuts);
    connect(waveform, &ChopWaveformView::slicePlayRequested, this, &ChopDialog::playHit);
    // The kit folder becomes the chosen folder plus the break's title. A cancelled folder dialog
    // returns an empty string and leaves the edit as it was.
    connect(kitButton, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, tr("The folder to put the kit's folder in"));
        if (!folder.isEmpty())
            kitFolderEdit->setText(folder + QStringLiteral("/") + m_source.title);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Called once everything is connected, so the markers, the tempo and the OK state are right
    // before the dialog is shown.
    reanalyse();
}

ChopDialog::~ChopDialog()
{
    // Kills a slice still playing and waits up to a second for it before the QProcess, a child of
    // this dialog, is destroyed.
    if (m_player && m_player->state() != QProcess::NotRunning) {
        m_player->kill();
        m_player->waitForFinished(1000);
    }
}

void ChopDialog::fillChoices(QComboBox* box, const Dataset& table, const QString& listField, std::optional<int> current)
{
    const int idField = table.fieldIndex(QStringLiteral("Id"));
    const int textField = table.fieldIndex(listField);
    // Each row adds its trimmed text, with its Id as the item's data. With no current id nothing
    // is selected here, and the box keeps its first item.
    for (int row = 0; row < table.displayRowCount(); ++row) {
        const int id = table.displayText(row, idField).toInt();
        box->addItem(table.displayText(row, textField).trimmed(), id);
        if (current && *current == id)
            box->setCurrentIndex(box->count() - 1);
    }
}

// Even slices (2-64) or, at 0, the onsets at the slider's sensitivity.
void ChopDialog::reanalyse()
{
    const int slices = slicesBox->value();
    // The slider only steers onset detection, so it is disabled while even slices are chosen.
    sensitivitySlider->setEnabled(slices == 0);
    m_session.analyse(double(sensitivitySlider->value()) / kSliderSteps, slices);
    showCuts();
}

void ChopDialog::showCuts()
{
    const double bpm = m_session.bpm();
    // A tempo of 0 or less means the analysis found none.
    tempoLabel->setText(bpm > 0 ? tr("%1 BPM").arg(bpmText(bpm)) : tr("not found"));
    const std::size_t count = m_session.cuts().size();
    hitsLabel->setText(tr("%n hits", nullptr, int(count)));
    // OK is enabled only with at least two cuts.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(count >= 2);
    waveform->update();
}

void ChopDialog::playHit(int hit)
{
    // The hits are recomputed from the current cuts. An index outside them plays nothing.
    const std::vector<chop::Hit> hits = m_session.hits();
    if (hit < 0 || std::size_t(hit) >= hits.size())
        return;
    player(m_source.file, hits[std::size_t(hit)].start, hits[std::size_t(hit)].length);
}

// The player runs beside the dialog; a new click stops the slice still playing.
void ChopDialog::playWithoutWaiting(const QString& file, int64_t start, int64_t length)
{
    // The process is created on the first play and reused afterwards.
    if (!m_player)
        m_player = new QProcess(this);
    if (m_player->state() != QProcess::NotRunning) {
        m_player->kill();
        m_player->waitForFinished(1000);
    }
    QStringList arguments = playArguments(file);
    // The start and length go as frame counts with an "s" suffix, after a "trim" argument.
    arguments << QStringLiteral("trim") << QStringLiteral("%1s").arg(start) << QStringLiteral("%1s").arg(length);
    // The player's error output goes straight to this program's, while its standard output stays
    // with the QProcess.
    m_player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_player->start(playProgram(), arguments);
}

ChopRequest ChopDialog::request() const
{
    ChopRequest request;
    request.source = m_source;
    request.analysis = m_session.analysis();
    // With no rows in the table the index is -1, and the request keeps its own value for the type.
    if (sampleTypeBox->currentIndex() >= 0)
        request.sampleTypeId = sampleTypeBox->currentData().toInt();
    if (instrumentBox->currentIndex() >= 0)
        request.instrumentTypeId = instrumentBox->currentData().toInt();
    request.targetDir = m_targetDir;
    request.kitDir = kitFolderEdit->text().trimmed();
    // The bank box holds only "12" and "16", so this is 12 or 16.
    request.bankSize = bankBox->currentText().toInt();
    // The layout was stored as an int in the item data and is cast back here.
    request.notes = mpc::NoteLayout(notesBox->currentData().toInt());
    return request;
}
