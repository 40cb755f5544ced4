#include "ui/integerfieldvalidator.h"

#include <limits>

namespace {
// The lowest int32 is stored as the bytes of an empty field, so it is not offered.
constexpr qlonglong kHighest = std::numeric_limits<int32_t>::max();
constexpr qlonglong kLowest = -kHighest;
}  // namespace

QValidator::State IntegerFieldValidator::validate(QString& input, int&) const
{
    const qsizetype digitsFrom = input.startsWith(u'-') ? 1 : 0;
    if (input.size() == digitsFrom)
        return Intermediate;  // "" or "-"
    if (input.size() - digitsFrom > 10)
        return Invalid;
    for (qsizetype i = digitsFrom; i < input.size(); ++i) {
        if (input.at(i) < u'0' || input.at(i) > u'9')
            return Invalid;
    }
    const qlonglong value = input.toLongLong();
    return value < kLowest || value > kHighest ? Invalid : Acceptable;
}

QString IntegerFieldValidator::fieldText(const QString& typed)
{
    return typed == QLatin1String("-") ? QString() : typed;
}
