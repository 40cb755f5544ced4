/*
 * Tests the filter language in two stages. parseFilterText turns text of the form field = "text"
 * or field = integer into a ParsedFilter, and rejects anything else with FilterSyntaxError.
 * FilterExpression::compile binds a filter to a table's fields, and matches then tests the raw
 * bytes of a record. The parsing tests need no table. The matching tests build a small table with
 * the dbf engine and list which rows pass, so padding, code page and empty fields are checked
 * against records as they are stored.
 */
#include "catalogue/filterexpression.h"

#include "dbf/dbftable.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// One expected parse: for the text form only value and prefix are compared, and for the integer
// form only number, so the unused members are left empty or 0.
struct ParseCase {
    const char* text;
    const char* field;
    bool isText;
    const char* value;  // text form
    bool prefix;
    int64_t number;     // integer form
};

TEST(FilterParse, ReadsBothFormsWithOptionalBlanksAndDoubledQuotes)
{
    // A '*' counts only at the end, so "a*b" stays literal with prefix false; in """*" the doubled
    // quote reads as one, giving the text " as a prefix.
    const ParseCase cases[] = {
        {R"(Artist = "abc*")", "Artist", true, "abc", true, 0},
        {R"(  MPC="KI0*"  )", "MPC", true, "KI0", true, 0},
        {R"(Artist = "*")", "Artist", true, "", true, 0},
        {R"(SongTitle = "abc")", "SongTitle", true, "abc", false, 0},
        {R"(SongTitle = "a*b")", "SongTitle", true, "a*b", false, 0},
        {R"(Artist = "say ""hi""*")", "Artist", true, "say \"hi\"", true, 0},
        {R"(Artist = """*")", "Artist", true, "\"", true, 0},
        {"InstrumentTypeID=3", "InstrumentTypeID", false, "", false, 3},
        {"sampletypeid = -12", "sampletypeid", false, "", false, -12},
        {"Id=2147483647", "Id", false, "", false, 2147483647},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedFilter parsed = parseFilterText(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.field, QString::fromUtf8(c.field));
        EXPECT_EQ(parsed.isText, c.isText);
        if (c.isText) {
            EXPECT_EQ(parsed.text, QString::fromUtf8(c.value));
            EXPECT_EQ(parsed.prefix, c.prefix);
        } else {
            EXPECT_EQ(parsed.number, c.number);
        }
    }
}

TEST(FilterParse, RejectsWhatItCannotRead)
{
    // 2147483648 is one past the accepted 2147483647, so integer values must fit in a signed
    // 32-bit int.
    const char* cases[] = {
        R"(= "abc*")",          // no field
        R"(Artist "abc*")",     // no '='
        R"(Artist = "abc*)",    // unclosed quote
        R"(Artist = "a"b*")",   // a lone quote closes the text early
        R"(Artist = abc)",      // unquoted text
        "InstrumentTypeID=",    // no value
        "InstrumentTypeID=3 4",
        "InstrumentTypeID=3x",
        "InstrumentTypeID=2147483648",
        "InstrumentTypeID=99999999999999999999999",
        "Artist == \"x\"",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parseFilterText(QString::fromUtf8(text)), FilterSyntaxError);
    }
}

// Matching on stored bytes, against a table the engine wrote.
class FilterMatch : public ::testing::Test {
protected:
    // Rows go in this order, so record numbers run 1 to 9 and the expected strings follow it; Id
    // is auto-numbered from 0, which makes Café Id 4, and the 10-wide Artist field is exactly
    // filled by ABCDEFGHIJ.
    void SetUp() override
    {
        // ASSERT here stops the test before any row is added if the temporary folder could not be
        // made.
        ASSERT_TRUE(m_dir.isValid());
        m_table = dbf::Table::create(std::filesystem::path(m_dir.filePath("F.dbf").toStdString()),
                                     {{"Id", dbf::FieldType::AutoIncrement, 4},
                                      {"Artist", dbf::FieldType::Character, 10},
                                      {"TypeID", dbf::FieldType::Integer, 4}});
        add("Abba", 1);
        add("abba", 0);
        add("Ab", std::nullopt);
        add("Ab cd", -5);
        add("Café", 2);
        add("say \"hi\"", 2);
        add("", 7);
        add("?", 7);
        add("ABCDEFGHIJ", 7);
    }

    // Indexes 1 and 2 are Artist and TypeID in creation order; the blank row leaves Id to the
    // AutoIncrement field, and nullopt stores an empty integer field.
    void add(const char* artist, std::optional<int32_t> type)
    {
        dbf::Table::Row row = m_table->blankRow();
        row.setText(1, artist);
        row.setInteger(2, type);
        m_table->append(row);
    }

    // Artists of the rows that pass, in record order; empty ones as "-".
    QString passing(const QString& expression)
    {
        // compile throws FilterSyntaxError for an unknown field or a form that does not fit it,
        // which fails the calling test; matches sees the encoded, blank-padded field bytes, not a
        // QString.
        const FilterExpression filter = FilterExpression::compile(expression, *m_table);
        QStringList names;
        // Record numbers start at 1, so recordCount itself is included.
        for (uint32_t r = 1; r <= m_table->recordCount(); ++r) {
            if (filter.matches(m_table->recordBytes(r)))
                names << QString::fromStdString(m_table->text(r, 1).value_or("-"));
        }
        return names.join(u'|');
    }

    // Members are destroyed in reverse order, so the table is closed before the temporary folder
    // is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<dbf::Table> m_table;
};

// "Ab " matches nothing even though stored "Ab" is padded with blanks, "" matches only the empty
// artist, and an empty expression passes every row.
TEST_F(FilterMatch, TextAndIntegerForms)
{
    const struct {
        const char* expression;
        const char* passing;
    } cases[] = {
        {R"(Artist = "Ab*")", "Abba|Ab|Ab cd"},             // case-sensitive prefix
        {R"(artist = "ab*")", "abba"},
        {R"(Artist = "Ab *")", "Ab cd"},                    // a blank in the prefix is text, not padding
        {R"(Artist = "Ab")", "Ab"},                         // quoted text without '*': equality
        {R"(Artist = "Ab ")", ""},
        {R"(Artist = "*")", "Abba|abba|Ab|Ab cd|Café|say \"hi\"|-|?|ABCDEFGHIJ"},
        {R"(Artist = "")", "-"},
        {R"(Artist = "Caf*")", "Café"},                     // Latin-1 byte in the file
        {R"(Artist = "Café")", "Café"},
        {R"(Artist = "say ""h*")", "say \"hi\""},
        {R"(Artist = "Cafł*")", ""},                        // not in the code page: matches no '?'
        {R"(Artist = "ł")", ""},
        {R"(Artist = "?")", "?"},
        {R"(Artist = "ABCDEFGHIJ*")", "ABCDEFGHIJ"},        // the whole width
        {R"(Artist = "ABCDEFGHIJK*")", ""},                 // longer than the field
        {"TypeID=2", "Café|say \"hi\""},
        {"TypeID=0", "abba|Ab"},                            // an empty integer counts as 0
        {"TypeID=-5", "Ab cd"},
        {"TypeID=-2147483648", ""},                         // shares the bytes of an empty field
        {"ID=4", "Café"},
        {"", "Abba|abba|Ab|Ab cd|Café|say \"hi\"|-|?|ABCDEFGHIJ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(passing(QString::fromUtf8(c.expression)), QString::fromUtf8(c.passing));
    }
}

// All three are rejected at compile time: Title is not a field of the table, TypeID is Integer but
// given text, and Artist is Character but given a number.
TEST_F(FilterMatch, FieldMustExistAndFitTheForm)
{
    for (const char* text : {R"(Title = "a*")", R"(TypeID = "1*")", "Artist=1"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(FilterExpression::compile(QString::fromUtf8(text), *m_table), FilterSyntaxError);
    }
}

}  // namespace
