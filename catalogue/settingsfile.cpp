#include "catalogue/settingsfile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <utility>
#include <vector>

#include "catalogue/catalogueerror.h"

namespace {

#ifdef Q_OS_WIN
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

// A key line, or a line kept as it was read (a comment, or text that is no key).
struct Line {
    bool isKey = false;
    QString key;
    QString value;
    QString raw;
};

struct Section {
    QString name;
    bool hasHeader = true;  // false only for lines read before the first section
    std::vector<Line> lines;
};

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString withoutQuotes(const QString& value)
{
    if (value.size() >= 2 && value.front() == value.back()
        && (value.front() == u'"' || value.front() == u'\''))
        return value.mid(1, value.size() - 2);
    return value;
}

// The file is UTF-8; an older file that is not is read as Latin-1 so that no byte is lost.
QString decode(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

}  // namespace

struct SettingsFile::Impl {
    std::vector<Section> sections;

    // The first section of that name, should the file repeat one.
    template <typename Self>
    static auto findSection(Self& self, const QString& name) -> decltype(&self.sections.front())
    {
        for (auto& section : self.sections) {
            if (section.hasHeader && sameName(section.name, name))
                return &section;
        }
        return nullptr;
    }

    void parse(const QString& text)
    {
        sections.clear();
        for (QString line : text.split(u'\n')) {
            if (line.endsWith(u'\r'))
                line.chop(1);
            const QString trimmed = line.trimmed();
            if (trimmed.isEmpty())
                continue;  // blank lines are laid out anew when the file is written
            if (trimmed.startsWith(u'[') && trimmed.contains(u']')) {
                sections.push_back({trimmed.mid(1, trimmed.lastIndexOf(u']') - 1).trimmed(), true, {}});
                continue;
            }
            if (sections.empty())
                sections.push_back({QString(), false, {}});
            Line entry;
            const qsizetype equals = trimmed.indexOf(u'=');
            const bool comment = trimmed.startsWith(u';') || trimmed.startsWith(u'#');
            if (!comment && equals > 0) {
                entry.isKey = true;
                entry.key = trimmed.left(equals).trimmed();
                entry.value = trimmed.mid(equals + 1).trimmed();
            } else {
                entry.raw = trimmed;
            }
            sections.back().lines.push_back(std::move(entry));
        }
    }

    QByteArray render() const
    {
        QByteArray out;
        bool first = true;
        for (const Section& section : sections) {
            if (!section.hasHeader && section.lines.empty())
                continue;
            if (!first)
                out += kLineEnd;
            first = false;
            if (section.hasHeader)
                out += '[' + section.name.toUtf8() + ']' + kLineEnd;
            for (const Line& line : section.lines) {
                out += line.isKey ? (line.key + u'=' + line.value).toUtf8() : line.raw.toUtf8();
                out += kLineEnd;
            }
        }
        return out;
    }
};

SettingsFile::SettingsFile(QString path) : m_path(std::move(path)), m(std::make_unique<Impl>()) {}

SettingsFile::~SettingsFile() = default;

void SettingsFile::load()
{
    QFile file(m_path);
    if (!file.exists()) {
        m->sections.clear();
        return;
    }
    if (!file.open(QIODevice::ReadOnly))
        throw CatalogueError(QStringLiteral("Cannot read the settings file \"%1\": %2")
                                 .arg(m_path, file.errorString()));
    read(file.readAll());
}

void SettingsFile::read(const QByteArray& bytes)
{
    m->parse(decode(bytes));
}

QByteArray SettingsFile::text() const
{
    return m->render();
}

QString SettingsFile::value(const QString& section, const QString& key,
                            const QString& defaultValue) const
{
    if (const Section* found = Impl::findSection(std::as_const(*m), section)) {
        for (const Line& line : found->lines) {
            if (line.isKey && sameName(line.key, key))
                return withoutQuotes(line.value);
        }
    }
    return defaultValue;
}

void SettingsFile::setValue(const QString& section, const QString& key, const QString& text)
{
    if (text.contains(u'\n') || text.contains(u'\r'))
        throw CatalogueError(QStringLiteral("Cannot store \"%1\" in the settings file \"%2\": it holds a line break")
                                 .arg(text, m_path));
    // A folder name may end in a blank or be enclosed in quotes; reading trims the
    // one and strips the other, so such a value keeps a pair of quotes around it.
    const QString value = text.trimmed() != text || withoutQuotes(text) != text
                              ? QLatin1Char('"') + text + QLatin1Char('"')
                              : text;
    Section* found = Impl::findSection(*m, section);
    if (!found) {
        m->sections.push_back({section, true, {}});
        found = &m->sections.back();
    }
    for (Line& line : found->lines) {
        if (line.isKey && sameName(line.key, key)) {
            line.value = value;
            return;
        }
    }
    found->lines.push_back({true, key, value, QString()});
}

void SettingsFile::save() const
{
    // The new text goes to a temporary file that replaces the old one only once
    // it is complete, so a failed write leaves the user's file as it was.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        throw CatalogueError(QStringLiteral("Cannot write the settings file \"%1\": %2")
                                 .arg(m_path, file.errorString()));
    const QByteArray text = m->render();
    if (file.write(text) != text.size() || !file.commit())
        throw CatalogueError(QStringLiteral("Cannot write the settings file \"%1\": %2")
                                 .arg(m_path, file.errorString()));
}
