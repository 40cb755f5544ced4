#pragma once

// The application object of the window program and of the widget tests. Qt calls
// our code from its event loop (events, paints, focus changes, model queries); an
// error thrown there and not caught on the way would unwind through Qt and end the
// process. notify() is the last edge: what reaches it goes to the error handler
// that the window installs (the default error report), and the event loop goes on.

#include <QApplication>

#include <functional>

class GuardedApplication final : public QApplication {
public:
    using ErrorHandler = std::function<void(const QString& message)>;

    GuardedApplication(int& argc, char** argv);
    ~GuardedApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // The window's error report; with none installed an escaping error is written
    // to standard error. Returns the handler it replaces.
    static ErrorHandler setErrorHandler(ErrorHandler handler);
    // How many errors reached notify(): a test's proof that none escaped.
    static int escapedErrors();
};
