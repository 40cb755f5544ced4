#pragma once

// Filter expressions of a dataset and the field tests behind filters, locate and
// lookup. Two forms are read:
//   Artist = "abc*"       text prefix (a quoted text without '*' asks for equality)
//   InstrumentTypeID=3    integer equality, an empty integer counting as 0
// Blanks around '=' are optional, field names ignore letter case, and inside the
// quotes a doubled double quote stands for one literal quote.
// A compiled test works on the stored record bytes, so that a filter over a large
// table never decodes a row.

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace dbf {
class Table;
}

// Why a filter text could not be read; the dataset adds the expression and the table.
class FilterSyntaxError : public std::runtime_error {
public:
    explicit FilterSyntaxError(const QString& reason) : std::runtime_error(reason.toStdString()) {}
};

// A filter text taken apart, before it meets a table.
struct ParsedFilter {
    QString field;
    bool isText = false;
    QString text;         // text form: the unquoted text, without the trailing '*'
    bool prefix = false;  // text form: the text ended in '*'
    int64_t number = 0;   // integer form
};

// requires: a non-blank text. throws FilterSyntaxError.
ParsedFilter parseFilterText(const QString& text);

// One field of a stored record compared with one value.
class FieldMatch {
public:
    static FieldMatch always();
    static FieldMatch never();
    // The field's text, pad blanks removed, equals (or begins with) `text`; case-sensitive.
    static FieldMatch text(const dbf::Table& table, int field, const QString& text, bool prefix);
    // The field holds `value`; with nullIsZero an empty field counts as 0.
    static FieldMatch integer(const dbf::Table& table, int field, int64_t value, bool nullIsZero);
    // The field is empty (an all-blank text, a never-set integer).
    static FieldMatch null(const dbf::Table& table, int field);

    bool matches(const uint8_t* record) const;
    bool passesAll() const { return m_kind == Kind::Always; }

private:
    enum class Kind { Always, Never, TextExact, TextPrefix, Integer };
    Kind m_kind = Kind::Always;
    int m_offset = 0;
    int m_width = 0;
    std::string m_bytes;            // text kinds: the value in the table's code page
    bool m_needsMoreText = false;   // prefix ending in a blank: the text must go on past it
    uint32_t m_raw = 0;             // integer kind: the stored big-endian word wanted
    bool m_alsoNull = false;        // integer kind: an empty field matches too
};

// A parsed filter compiled against a table's record layout.
class FilterExpression {
public:
    // An empty or blank text lets every row pass. throws FilterSyntaxError for a text
    // it cannot read, an unknown field or a form that does not fit the field's type.
    static FilterExpression compile(const QString& text, const dbf::Table& table);

    bool matches(const uint8_t* record) const { return m_match.matches(record); }
    bool passesAll() const { return m_match.passesAll(); }

private:
    FieldMatch m_match;
};
