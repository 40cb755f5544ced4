/*
 * notify() catches any exception escaping event delivery, counts it, and passes its message to the
 * handler kept in a function-local static, or writes it to standard error when no handler is set.
 * The event is then reported as not handled.
 */
#include "ui/guardedapplication.h"

#include <cstdio>
#include <exception>

namespace {
GuardedApplication::ErrorHandler& handlerSlot()
{
    static GuardedApplication::ErrorHandler handler;
    return handler;
}
int g_escaped = 0;
}  // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

GuardedApplication::~GuardedApplication() = default;

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    // The count grows even when a handler deals with the error.
    ++g_escaped;
    // A copy: the handler may show a modal report, whose events come back here.
    const ErrorHandler handler = handlerSlot();
    if (handler)
        handler(message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
    return false;
}

GuardedApplication::ErrorHandler GuardedApplication::setErrorHandler(ErrorHandler handler)
{
    // The slot is empty only until the next line assigns the new handler.
    ErrorHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

int GuardedApplication::escapedErrors()
{
    return g_escaped;
}
