/*
 * Reads a filter text of the form field = "text" or field = number into a ParsedFilter, then
 * compiles it against a table into a FieldMatch that tests the stored record bytes directly.
 * Reader walks the text by position, keeping only a reference to it. Each of its steps throws
 * FilterSyntaxError on a malformed part. compile checks that the field exists and that the value's
 * form fits the field's type, then picks a text or integer match. matches reads only that field's
 * bytes at its offset in the record.
 */
#include "catalogue/filterexpression.h"

#include "dbf/dbftable.h"
#include "dbf/recordcodec.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isNameStart(QChar c)
{
    // Only ASCII letters and underscore start a name. A name stops at any other character, so a
    // non-ASCII letter leads to the "expected '='" error.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

class Reader {
public:
    explicit Reader(const QString& text) : m_text(text) {}

    void skipBlanks()
    {
        while (!atEnd() && isBlank(peek()))
            ++m_pos;
    }
    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek() const { return m_text.at(m_pos); }
    QChar take() { return m_text.at(m_pos++); }

    QString fieldName()
    {
        const qsizetype start = m_pos;
        if (!atEnd() && isNameStart(peek())) {
            while (!atEnd() && isNameChar(peek()))
                ++m_pos;
        }
        if (m_pos == start)
            throw FilterSyntaxError(QStringLiteral("it does not begin with a field name"));
        return m_text.mid(start, m_pos - start);
    }

    // After the opening quote; a doubled quote is one literal quote.
    QString quoted()
    {
        QString result;
        for (;;) {
            if (atEnd())
                throw FilterSyntaxError(QStringLiteral("the quoted text has no closing double quote"));
            const QChar c = take();
            if (c != u'"') {
                result += c;
            } else if (!atEnd() && peek() == u'"') {
                result += c;
                ++m_pos;
            } else {
                return result;
            }
        }
    }

    int64_t number()
    {
        bool negative = false;
        // A leading '+' is consumed too, and leaves negative false.
        if (!atEnd() && (peek() == u'-' || peek() == u'+'))
            negative = take() == u'-';
        const qsizetype start = m_pos;
        int64_t value = 0;
        while (!atEnd() && peek() >= u'0' && peek() <= u'9') {
            value = value * 10 + (take().unicode() - u'0');
            // The bound is one above the int32 maximum, so that 2147483648, the magnitude of the
            // lowest int32, can be read. Because the check runs after every digit, a long run of
            // digits stops before int64 could overflow.
            if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
                throw FilterSyntaxError(QStringLiteral("the number is out of range"));
        }
        // A lone sign, or no digit at all, ends up here.
        if (m_pos == start)
            throw FilterSyntaxError(QStringLiteral("expected a quoted text or a whole number after '='"));
        if (negative)
            return -value;
        // Only a positive 2147483648 is rejected here. Negated, it is the lowest int32, which
        // FieldMatch::integer turns into a match of nothing.
        if (value > std::numeric_limits<int32_t>::max())
            throw FilterSyntaxError(QStringLiteral("the number is out of range"));
        return value;
    }

private:
    const QString& m_text;
    qsizetype m_pos = 0;
};

}  // namespace

ParsedFilter parseFilterText(const QString& text)
{
    Reader in(text);
    ParsedFilter parsed;
    in.skipBlanks();
    parsed.field = in.fieldName();
    in.skipBlanks();
    if (in.atEnd() || in.take() != u'=')
        throw FilterSyntaxError(QStringLiteral("expected '=' after the field name"));
    in.skipBlanks();
    if (!in.atEnd() && in.peek() == u'"') {
        in.take();
        parsed.isText = true;
        parsed.text = in.quoted();
        // The star is looked for after unquoting, so a final '*' is always the prefix mark, never
        // a literal star. A value of just "*" leaves an empty prefix.
        if (parsed.text.endsWith(u'*')) {
            parsed.prefix = true;
            parsed.text.chop(1);
        }
    } else {
        parsed.number = in.number();
    }
    in.skipBlanks();
    if (!in.atEnd())
        throw FilterSyntaxError(QStringLiteral("unexpected text after the value"));
    return parsed;
}

FieldMatch FieldMatch::always()
{
    // A default-built FieldMatch has Kind::Always.
    return {};
}

FieldMatch FieldMatch::never()
{
    FieldMatch m;
    m.m_kind = Kind::Never;
    return m;
}

FieldMatch FieldMatch::text(const dbf::Table& table, int field, const QString& text, bool prefix)
{
    const QByteArray utf8 = text.toUtf8();
    FieldMatch m;
    m.m_offset = table.fieldOffset(field);
    m.m_width = table.fields().at(size_t(field)).length;
    m.m_bytes = table.encode(std::string_view(utf8.constData(), size_t(utf8.size())));
    m.m_kind = prefix ? Kind::TextPrefix : Kind::TextExact;

    // The code page writes '?' for a character it cannot hold; no stored text
    // holds such a character, so a value with one matches nothing.
    if (std::count(m.m_bytes.begin(), m.m_bytes.end(), '?') != text.count(u'?'))
        return never();
    // An empty prefix, from a filter value of just "*", lets every row pass.
    if (prefix && m.m_bytes.empty())
        return always();
    // A value longer than the field can never be stored in it. This check also keeps memcmp in
    // matches within the field.
    if (int(m.m_bytes.size()) > m.m_width)
        return never();
    // A prefix such as "ab " would otherwise match a field holding only "ab" and its pad blanks.
    // m_needsMoreText asks matches for a non-blank byte somewhere after the prefix.
    const bool endsInPad = !m.m_bytes.empty() && uint8_t(m.m_bytes.back()) == dbf::format::kBlank;
    if (endsInPad && !prefix)
        return never();  // a text without its pad blanks never ends in a blank
    m.m_needsMoreText = endsInPad;
    return m;
}

FieldMatch FieldMatch::integer(const dbf::Table& table, int field, int64_t value, bool nullIsZero)
{
    // The lowest int32 shares its stored bytes with the empty field, so no row holds it.
    if (value <= std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return never();
    FieldMatch m;
    m.m_kind = Kind::Integer;
    m.m_offset = table.fieldOffset(field);
    m.m_raw = dbf::codec::rawOf(int32_t(value));
    // Only the value 0 also accepts the never-set integer pattern.
    m.m_alsoNull = nullIsZero && value == 0;
    return m;
}

FieldMatch FieldMatch::null(const dbf::Table& table, int field)
{
    // A character field counts as empty when it is all pad, which an exact match of the empty text
    // tests.
    if (table.fields().at(size_t(field)).type == dbf::FieldType::Character)
        return text(table, field, QString(), false);
    FieldMatch m;
    m.m_kind = Kind::Integer;
    m.m_offset = table.fieldOffset(field);
    m.m_raw = dbf::codec::kNullInteger;
    return m;
}

bool FieldMatch::matches(const uint8_t* record) const
{
    const uint8_t* f = record + m_offset;
    const size_t n = m_bytes.size();
    switch (m_kind) {
    case Kind::Always:
        return true;
    case Kind::Never:
        return false;
    case Kind::TextExact:
        // The value's bytes must lead the field, and every byte from there to the field's width
        // must be pad.
        return std::memcmp(f, m_bytes.data(), n) == 0 && dbf::codec::allPad(f + n, f + m_width);
    case Kind::TextPrefix:
        return std::memcmp(f, m_bytes.data(), n) == 0 && (!m_needsMoreText || !dbf::codec::allPad(f + n, f + m_width));
    case Kind::Integer: {
        const uint32_t raw = dbf::codec::rawInteger(f);
        return raw == m_raw || (m_alsoNull && raw == dbf::codec::kNullInteger);
    }
    }
    // Reached only by a kind value outside the enum.
    return false;
}

FilterExpression FilterExpression::compile(const QString& text, const dbf::Table& table)
{
    FilterExpression expression;
    // A blank text is caught before parsing, because parseFilterText requires a non-blank text.
    // The default expression's match lets every row pass.
    if (text.trimmed().isEmpty())
        return expression;
    const ParsedFilter parsed = parseFilterText(text);
    const int field = table.fieldIndex(parsed.field.toStdString());
    if (field < 0)
        throw FilterSyntaxError(QStringLiteral("there is no field \"%1\"").arg(parsed.field));
    const bool textField = table.fields().at(size_t(field)).type == dbf::FieldType::Character;
    if (parsed.isText && !textField)
        throw FilterSyntaxError(
            QStringLiteral("field \"%1\" holds whole numbers, not text").arg(parsed.field));
    if (!parsed.isText && textField)
        throw FilterSyntaxError(
            QStringLiteral("field \"%1\" holds text: put the value in double quotes").arg(parsed.field));
    expression.m_match = parsed.isText ? FieldMatch::text(table, field, parsed.text, parsed.prefix)
                                       : FieldMatch::integer(table, field, parsed.number, true);
    return expression;
}
