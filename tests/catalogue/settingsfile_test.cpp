/*
 * Tests SettingsFile, a store of section and key values in an ini-style file. Each test builds one
 * on a path, calls load, reads with value(section, key, default) or changes with setValue, and
 * calls save to rewrite the file. Lookups ignore letter case, and read values lose surrounding
 * blanks and one pair of matching quotes. save rewrites the whole file, keeping existing lines in
 * their order in a fixed layout. A second load and save must leave those bytes unchanged.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include "catalogue/settingsfile.h"

namespace {

// Absence comes back as the bytes "<missing>", so it can be compared like content; the rewrite
// cases use the same marker for a file that does not exist beforehand.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The file is opened without the Text flag, so the bytes, including any "\r\n", are written
// exactly as given.
void writeAll(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

}  // namespace

// Odd keeps its lone opening quote because quotes are stripped only in pairs, and Single=" is a
// single character, so it cannot be a pair; a missing key or section gives the default.
TEST(SettingsFile, ReadsValuesWithDefaultsQuotesAndAnyLetterCase)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("MPCTamboro.ini");
    writeAll(path,
             "[Samples]\r\n"
             "Orig=\"/music/in\"\r\n"
             "mpc = '/music/out'\r\n"
             "EMPTY=\r\n"
             "Odd=\"half\r\n"
             "Single=\"\r\n");
    SettingsFile settings(path);
    settings.load();
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"SAMPLES", "ORIG", "/music/in"},
        {"samples", "MPC", "/music/out"},
        {"SAMPLES", "EMPTY", ""},
        {"SAMPLES", "Odd", "\"half"},
        {"SAMPLES", "Single", "\""},
        {"SAMPLES", "Absent", "default"},
        {"Other", "ORIG", "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings.value(c.section, c.key, "default"), c.expected) << c.section << "/" << c.key;
}

// With no file, load leaves every value at its default, and save still creates the file with no
// text.
TEST(SettingsFile, MissingFileGivesDefaultsAndSavesEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("MPCTamboro.ini");
    SettingsFile settings(path);
    settings.load();
    EXPECT_EQ(settings.value("SAMPLES", "ORIG", "/prog/"), "/prog/");
    settings.save();
    EXPECT_EQ(readAll(path), "");
}

// What the file reads as before, what the program changes, and the exact text it writes.
TEST(SettingsFile, RewritesTheWholeFileInItsLayout)
{
    // Each case's change runs between load and save; the unchanged case shows that blanks around
    // names and '=' go, leading and trailing blank lines go, one blank line separates sections,
    // and a value read unchanged keeps its quotes.
    const struct {
        const char* name;
        QByteArray before;
        std::function<void(SettingsFile&)> change;
        QByteArray after;
    } cases[] = {
        {"new file", "<missing>",
         [](SettingsFile& s) {
             s.setValue("SAMPLES", "ORIG", "/in");
             s.setValue("SAMPLES", "MPC", "/out");
         },
         "[SAMPLES]\nORIG=/in\nMPC=/out\n"},
        {"unchanged file is laid out anew", "\n[SAMPLES]  \n ORIG = \"/in\" \n\n\n[b]\nx=1\n\n",
         [](SettingsFile&) {}, "[SAMPLES]\nORIG=\"/in\"\n\n[b]\nx=1\n"},
        {"other sections, keys and comments kept in order; new key last",
         "[Window]\nLeft=3\n\n[samples]\n; chosen folders\nmpc=/old\nOther=1\n[Last]\nk=v\n",
         [](SettingsFile& s) {
             // The existing key keeps its written case "mpc" and its place; ORIG is new, so it
             // goes after Other at the end of the section, and a blank line now comes before
             // [Last].
             s.setValue("SAMPLES", "MPC", "/new");
             s.setValue("SAMPLES", "ORIG", "/in");
         },
         "[Window]\nLeft=3\n\n[samples]\n; chosen folders\nmpc=/new\nOther=1\nORIG=/in\n\n[Last]\nk=v\n"},
        {"new section last", "[A]\na=1\n", [](SettingsFile& s) { s.setValue("SAMPLES", "MPC", ""); },
         "[A]\na=1\n\n[SAMPLES]\nMPC=\n"},
        {"lines before the first section stay first", "top=1\n[A]\na=1\n",
         [](SettingsFile& s) { s.setValue("A", "b", "2"); }, "top=1\n\n[A]\na=1\nb=2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("MPCTamboro.ini");
        // "<missing>" means no file is written before loading.
        if (c.before != "<missing>")
            writeAll(path, c.before);
        SettingsFile settings(path);
        settings.load();
        c.change(settings);
        settings.save();
        // Lines end as the platform's text files do.
        QByteArray after(c.after);
#ifdef Q_OS_WIN
        // The expected texts are written with "\n" only; on Windows save ends lines with "\r\n".
        after.replace("\n", "\r\n");
#endif
        EXPECT_EQ(readAll(path), after);

        // A fresh object reads the saved file and saves it again, so the layout save produces must
        // be one it reproduces exactly.
        SettingsFile again(path);
        again.load();
        again.save();
        EXPECT_EQ(readAll(path), after) << "a second round trip changed the file";
    }
}

TEST(SettingsFile, KeepsTextThatIsNotUtf8)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("MPCTamboro.ini");
    // The 0xfc byte is not valid UTF-8, and value must still return it as ü.
    writeAll(path, "[SAMPLES]\nORIG=C:\\M\xfcsik\n");
    SettingsFile settings(path);
    settings.load();
    EXPECT_EQ(settings.value("SAMPLES", "ORIG", ""), QString::fromUtf8("C:\\Müsik"));
}

TEST(SettingsFile, AFailedWriteNamesTheFile)
{
    QTemporaryDir dir;
    // The folder "gone" is never created, so save cannot open the file.
    const QString path = dir.filePath("gone/MPCTamboro.ini");
    SettingsFile settings(path);
    settings.load();
    settings.setValue("SAMPLES", "ORIG", "/in");
    try {
        settings.save();
        // This is reached only if save returns without throwing.
        FAIL() << "wrote into a missing folder";
    } catch (const std::exception& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(path), -1) << e.what();
    }
}

// Reading trims blanks and strips a pair of quotes: a folder whose name ends in a
// blank, or is enclosed in quotes, is written so that it reads back as chosen.
TEST(SettingsFile, AStoredFolderReadsBackAsChosen)
{
    // Each settings object is saved without load, so the file holds only ORIG each time; the
    // closing check on the last, empty folder shows this.
    QTemporaryDir dir;
    const QString path = dir.filePath("MPCTamboro.ini");
    const char* folders[] = {"/vinyl", " /vinyl ", "/vinyl\t", "'/a'", "\"/b\"", "\"", "/x\"y\"", ""};
    for (const char* folder : folders) {
        SettingsFile settings(path);
        settings.setValue("SAMPLES", "ORIG", QString::fromUtf8(folder));
        settings.save();
        SettingsFile again(path);
        again.load();
        EXPECT_EQ(again.value("SAMPLES", "ORIG", "<none>"), QString::fromUtf8(folder)) << readAll(path).constData();
    }
#ifdef Q_OS_WIN
    EXPECT_EQ(readAll(path), "[SAMPLES]\r\nORIG=\r\n");
#else
    EXPECT_EQ(readAll(path), "[SAMPLES]\nORIG=\n");
#endif

    // A line break would end the line and start another key or section.
    SettingsFile settings(path);
    // setValue itself throws for a "\n" or a "\r", so no such value reaches save.
    EXPECT_THROW(settings.setValue("SAMPLES", "ORIG", "/a\n[SAMPLES]\nMPC=/b"), std::exception);
    EXPECT_THROW(settings.setValue("SAMPLES", "ORIG", "/a\r"), std::exception);
}
