#include "ui/errorreport.h"
#include "ui/guardedapplication.h"
#include "ui/mainform.h"

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(kApplicationTitle);
    GuardedApplication app(argc, argv);
    // Building the window runs the start-up; a new catalogue ends the program there.
    TMainForm MainForm;
    if (MainForm.terminateRequested())
        return 0;
    MainForm.show();
    return app.exec();
}
