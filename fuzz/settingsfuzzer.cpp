// Feeds arbitrary bytes to the settings file reader as "MPCTamboro.ini". Reading
// must never crash; writing the copy back and reading that again must give the same
// text and the same values (the file does not drift from one start to the next).

#include "catalogue/catalogueerror.h"
#include "catalogue/settingsfile.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    SettingsFile settings;
    settings.read(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QString root = settings.value(QStringLiteral("SAMPLES"), QStringLiteral("ORIG"), QStringLiteral("-"));
    const QString target = settings.value(QStringLiteral("samples"), QStringLiteral("mpc"), QStringLiteral("-"));

    const QByteArray written = settings.text();
    SettingsFile again;
    again.read(written);
    if (again.text() != written)
        std::abort();
    if (again.value(QStringLiteral("SAMPLES"), QStringLiteral("ORIG"), QStringLiteral("-")) != root ||
        again.value(QStringLiteral("SAMPLES"), QStringLiteral("MPC"), QStringLiteral("-")) != target)
        std::abort();

    // A folder chosen in the dialog is stored and read back as it was chosen.
    const QString folder = QString::fromUtf8(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    try {
        again.setValue(QStringLiteral("SAMPLES"), QStringLiteral("ORIG"), folder);
    } catch (const CatalogueError&) {
        if (!folder.contains(u'\n') && !folder.contains(u'\r'))
            std::abort();  // only a line break is refused
        return 0;
    }
    SettingsFile stored;
    stored.read(again.text());
    if (stored.value(QStringLiteral("SAMPLES"), QStringLiteral("ORIG"), QString()) != folder)
        std::abort();
    return 0;
}
