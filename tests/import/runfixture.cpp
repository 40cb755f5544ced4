#include "runfixture.h"

#include <QFileInfo>

#include <stdexcept>

#include "catalogue/tablecreation.h"
#include "standin.h"

void touchFile(const QString& path, const QByteArray& content)
{
    // Makes the parent folders first, so a nested path such as a/b/Funky Break.wav can be touched
    // in one call.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(content);
}

void installStandInTools(const QString& programFolder)
{
    installStandIn(programFolder + QStringLiteral("sox/sox"), "converter");
    installStandIn(programFolder + QStringLiteral("wave/waveform"), "renderer");
}

// The lambda starts the sample table's Ids at 12, so the four samples added below get Ids 12 to
// 15.
RunFixture::RunFixture()
    : db([](const QString& data) { TestCatalogue::setNextId(tablePath(data, tablefile::kSample), 12); })
{
    using namespace seeded;
    const int song = db.addSong(QStringLiteral("Funky Song"), QStringLiteral("98"), std::nullopt);
    db.addSample(QStringLiteral("Funky Break"), kSampleTypeDrumloop, kInstrumentDrumloop, song);
    db.addSample(QStringLiteral("Horn Stab"), std::nullopt, kInstrumentKick, song);
    db.addSample(QStringLiteral("Loop"), kSampleTypeDrumloop, kInstrumentDrumloop, song);
    db.addSample(QStringLiteral("_Funky"), kSampleTypeDrumloop, kInstrumentKick, song);

    installStandInTools(P());
    QDir dir(m_dir.path());
    dir.mkpath(QStringLiteral("root"));
    dir.mkpath(QStringLiteral("target"));
    dir.mkpath(QStringLiteral("work/wave/images"));
    m_previousDir = QDir::currentPath();
    // The renderer's picture argument is the relative wave/images/... path, so from here on it
    // resolves inside the work folder.
    QDir::setCurrent(workDir());
}

RunFixture::~RunFixture()
{
    // The destructor body runs before m_dir's destructor deletes the temporary folder, so the
    // process never stays in a removed directory.
    QDir::setCurrent(m_previousDir);
}

QString RunFixture::root() const
{
    return m_dir.path() + QStringLiteral("/root");
}

QString RunFixture::target() const
{
    return m_dir.path() + QStringLiteral("/target");
}

QString RunFixture::workDir() const
{
    return m_dir.path() + QStringLiteral("/work");
}

QString RunFixture::soxLine(const QString& src, const QString& out) const
{
    return toolProgram(P() + QStringLiteral("sox/sox")) + QStringLiteral(" --norm ") + src + QStringLiteral(" -b 16 ") +
           out + QStringLiteral(" rate 44100");
}

QString RunFixture::waveLine(const QString& out, const QString& tempName) const
{
    return toolProgram(P() + QStringLiteral("wave/waveform")) + QLatin1Char(' ') + out + QLatin1Char(' ') +
           native(QStringLiteral("wave/images/") + tempName + QStringLiteral(".png"));
}

QString RunFixture::sampleField(const QString& title, const QString& field) const
{
    return db.catalogue.SampleDbf.lookup(QStringLiteral("SampleTitle"), title, field).toString();
}
