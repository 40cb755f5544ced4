#pragma once

// "Chop…" on the Samples page: the current sample's break with a marker per hit.
// The sensitivity slider and the even-slices box move the markers at once; the
// markers can be dragged, added (double-click) and removed (right-click); a click
// on a slice plays it while the dialog goes on; the tempo shows below. OK hands
// back what to catalogue (and the kit folder, when one is chosen); Cancel
// changes nothing.

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

#include "breaks/breakchopper.h"
#include "breaks/chopsession.h"

class Catalogue;
class ChopWaveformView;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QProcess;
class QSlider;
class QSpinBox;

class ChopDialog final : public QDialog {
    Q_OBJECT

public:
    // Reads the break's file; throws ChopError when it cannot be read.
    ChopDialog(Catalogue& catalogue, BreakSource source, QString targetDir, QWidget* parent = nullptr);
    ~ChopDialog() override;

    ChopSession& session() { return m_session; }
    // What OK asks for: the hits as the markers stand, the tempo, the new rows'
    // sample type and instrument, the kit.
    ChopRequest request() const;

    // Plays hit `hit` (0-based) as the markers stand.
    void playHit(int hit);
    // Plays the frames [start, start + length) of the file without waiting; tests put their own in.
    std::function<void(const QString& file, int64_t start, int64_t length)> player;

    QSlider* sensitivitySlider = nullptr;
    QSpinBox* slicesBox = nullptr;
    QLabel* tempoLabel = nullptr;
    QLabel* hitsLabel = nullptr;
    QComboBox* sampleTypeBox = nullptr;
    QComboBox* instrumentBox = nullptr;
    QLineEdit* kitFolderEdit = nullptr;
    QComboBox* bankBox = nullptr;
    QComboBox* notesBox = nullptr;
    ChopWaveformView* waveform = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    void reanalyse();
    void showCuts();
    void fillChoices(QComboBox* box, const class Dataset& table, const QString& listField, std::optional<int> current);
    void playWithoutWaiting(const QString& file, int64_t start, int64_t length);

    Catalogue& m_catalogue;
    BreakSource m_source;
    QString m_targetDir;
    ChopSession m_session;
    QProcess* m_player = nullptr;
};
