#pragma once

// The settings file "MPCTamboro.ini": read once into an in-memory copy that lives
// as long as the program; every write rewrites the whole file from the copy.

#include <QByteArray>
#include <QString>

#include <memory>

class SettingsFile {
public:
    explicit SettingsFile(QString path = QStringLiteral("MPCTamboro.ini"));
    ~SettingsFile();

    const QString& path() const { return m_path; }

    // Reads the file into the copy; a missing file gives an empty copy.
    void load();
    // Reads the copy from the bytes of a settings file (UTF-8, else Latin-1).
    void read(const QByteArray& bytes);
    // The bytes save() writes.
    QByteArray text() const;

    // Section and key names are matched without regard to case. A missing key gives
    // the default; a present but empty one gives empty text; a value enclosed in a
    // matching pair of double or single quotes comes back without them.
    QString value(const QString& section, const QString& key, const QString& defaultValue) const;

    // Changes the copy only; save() writes it. A value that would not read back
    // as itself (blanks at either end, or enclosed in quotes) is written within
    // double quotes. throws CatalogueError for a value holding a line break, which
    // the file cannot hold.
    void setValue(const QString& section, const QString& key, const QString& value);

    // Rewrites the whole file from the copy: sections in the order read, one blank
    // line between sections, `key=value`, new keys last in their section.
    void save() const;

private:
    struct Impl;
    QString m_path;
    std::unique_ptr<Impl> m;
};
