/*
 * Looks a WAV file's bare name up under SampleTitle in the sample table, reading MPC for the
 * target name or following SampleTypeID into the sample type table.
 */
#include "import/namingrules.h"

#include "catalogue/catalogue.h"
#include "import/importerror.h"
#include "runlog/runlog.h"

namespace {
const QString kSampleTitle = QStringLiteral("SampleTitle");
}

QString sampleBaseName(const QString& ORIG)
{
    QString base = ORIG;
    // Example: "Kick.WAV" gives "Kick"; replace edits only the copy, so ORIG stays unchanged.
    return base.replace(QStringLiteral(".wav"), QString(), Qt::CaseInsensitive);
}

QString ReplaceFileNameToMPC(const Catalogue& catalogue, const QString& ORIG)
{
    const QVariant mpc =
        catalogue.SampleDbf.lookup(kSampleTitle, sampleBaseName(ORIG), QStringLiteral("MPC"));
    // On a null result the name is returned as given, keeping its own ending and letter case.
    if (mpc.isNull())
        return ORIG;
    // Example: MPC "A01" gives "A01.wav", always lower case, whatever case the file had.
    return mpc.toString() + QStringLiteral(".wav");
}

QString getSampleType(const Catalogue& catalogue, RunLog& log, const QString& ORIG)
{
    const QString base = sampleBaseName(ORIG);
    const QVariant typeId =
        catalogue.SampleDbf.lookup(kSampleTitle, base, QStringLiteral("SampleTypeID"));
    if (typeId.isNull()) {
        log.appendLine(base + QStringLiteral(" no SampleType found"));
        return QString();
    }
    const int id = typeId.toInt();
    const QVariant type = catalogue.SampleTypeDbf.lookup(QStringLiteral("Id"), id, QStringLiteral("Type"));
    // Unlike an uncatalogued file, a type id with no named type is an error, and nothing is logged
    // before the throw.
    if (type.isNull())
        throw ImportError(QStringLiteral("The sample \"%1\" names the sample type %2, which "
                                         "sampletype.dbf does not hold (or holds without a Type)")
                              .arg(base)
                              .arg(id));
    log.appendLine(type.toString());
    return type.toString();
}
