/*
 * Drives the main window with a seeded random user for several runs, then checks each .dbf table
 * in the session's data folder. Each seed gets a fresh WindowSession; its run must return no
 * fault, and the form is closed and destroyed before the tables are opened read-only and checked.
 * Over all runs, the count of errors escaping into the event loop must not grow.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "dbf/dbftable.h"
#include "tests/ui/randomuser.h"
#include "ui/guardedapplication.h"

namespace {

int environmentNumber(const char* name, int fallback)
{
    // The fallback applies when the variable is unset or not an integer; an explicit 0 is kept, so
    // MPC_RANDOM_USER_RUNS=0 runs nothing.
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// Every table of the closed catalogue opens without recovering anything and
// passes its own check.
std::string checkTables(const QString& dataDirectory)
{
    // Gathers recovery notes, check problems and exception messages one per line; an empty result
    // means every table passed.
    std::string faults;
    for (const QString& name : QDir(dataDirectory).entryList({"*.dbf"}, QDir::Files)) {
        try {
            dbf::OpenReport report;
            const auto table = dbf::Table::open(QDir(dataDirectory).filePath(name).toStdString(),
                                                dbf::OpenMode::ReadOnly, {}, &report);
            for (const std::string& note : report.notes)
                faults += name.toStdString() + ": " + note + "\n";
            const dbf::CheckResult result = table->check();
            for (const std::string& problem : result.problems)
                faults += problem + "\n";
        } catch (const std::exception& e) {
            // A table that fails to open is reported, and the remaining tables are still checked.
            faults += e.what() + std::string("\n");
        }
    }
    return faults;
}

}  // namespace

// A short run of the random user in every test run; scripts/random-user.sh runs
// long ones (MPC_RANDOM_USER_STEPS, MPC_RANDOM_USER_SEED, MPC_RANDOM_USER_RUNS).
TEST(RandomUser, ClicksAndKeysNeitherEndTheProgramNorChangeRowsNobodyEdited)
{
    const int steps = environmentNumber("MPC_RANDOM_USER_STEPS", 400);
    const int firstSeed = environmentNumber("MPC_RANDOM_USER_SEED", 1);
    const int runs = environmentNumber("MPC_RANDOM_USER_RUNS", 4);
    const int escapedBefore = GuardedApplication::escapedErrors();
    int allowedReports = 0;
    // With the defaults, seeds 1 to 4 each drive 400 steps.
    for (int seed = firstSeed; seed < firstSeed + runs; ++seed) {
        SCOPED_TRACE(seed);
        QString data;
        {
            WindowSession session;
            data = session.m_folder.program() + "data";
            RandomUser user(session, uint32_t(seed));
            const std::string fault = user.run(steps);
            allowedReports += user.reportsAllowed();
            ASSERT_EQ(fault, "");
            // Whatever was left half-entered goes the way a closing window sends it.
            session.form->close();
            // Destroying the form before the check means the tables are read as the closed window
            // left them.
            session.form.reset();
            EXPECT_EQ(checkTables(data), "");
        }
    }
    // Errors counted by earlier tests in the same process are excluded by comparing with the
    // starting count.
    EXPECT_EQ(GuardedApplication::escapedErrors(), escapedBefore) << "an error escaped into the event loop";
    std::printf("random user: %d runs of %d steps, %d reports the user's own keys called for\n", runs, steps,
                allowedReports);
}
