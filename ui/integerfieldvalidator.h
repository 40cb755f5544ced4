#pragma once

// What a cell or edit of an integer field lets the user type: digits with an
// optional leading minus, no more than a stored integer holds. A keystroke that
// would make anything else is refused by the editor itself, so no error report
// follows it. A lone "-" is a number not yet typed; the field reads it as empty.

#include <QValidator>

class IntegerFieldValidator final : public QValidator {
public:
    explicit IntegerFieldValidator(QObject* parent = nullptr) : QValidator(parent) {}

    State validate(QString& input, int& pos) const override;

    // The value a typed text stands for: empty for "" and "-".
    static QString fieldText(const QString& typed);
};
