// The catalogue work a user's sessions do to the tables, for the power-cut replay
// to record: posts in the window (each handler a sync point: appends, edits,
// deletes of records and songs) and a convert-like run of sample updates with a
// sync point every few rows. Deterministic, so every recording is the same.
// usage: powercut_workload DATA_DIR

#include "dbf/dbftable.h"

#include <cstdio>
#include <random>
#include <string>

namespace {

std::unique_ptr<dbf::Table> openTable(const std::filesystem::path& dir, const char* file, const char* tag)
{
    return dbf::Table::open(dir / file, dbf::OpenMode::Exclusive, {{tag, "ID", true, false}});
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: powercut_workload DATA_DIR\n");
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::mt19937 random(18);
        auto disks = openTable(dir, "Disk.dbf", "IDXDISKID");
        auto songs = openTable(dir, "Song2.dbf", "IDXSONGID");
        auto samples = openTable(dir, "Sample2.dbf", "IDXSAMPLEID");
        // The window: one post per handler, each followed by a sync point.
        for (int i = 0; i < 24; ++i) {
            auto disk = disks->blankRow();
            disk.setText(1, "Record " + std::to_string(i) + std::string(40, '-'));
            disk.setText(2, "Artist " + std::to_string(i % 5));
            disk.setInteger(4, int32_t(i % 6));
            disks->append(disk);
            disks->flush();
            auto song = songs->blankRow();
            song.setText(1, "Song " + std::to_string(i));
            song.setText(4, std::string(100, 'a' + char(i % 26)));
            song.setInteger(5, int32_t(i));
            songs->append(song);
            songs->flush();
            auto sample = samples->blankRow();
            sample.setText(1, "sample" + std::to_string(i));
            sample.setInteger(4, int32_t(i % 9));  // a sample type and an instrument the tables hold (Ids from 0)
            sample.setInteger(5, int32_t(i % 4));
            sample.setInteger(6, int32_t(i));
            samples->append(sample);
            samples->flush();
        }
        for (int i = 0; i < 16; ++i) {
            const uint32_t recno = 1 + random() % disks->recordCount();
            if (disks->isDeleted(recno))
                continue;
            auto disk = disks->row(recno);
            disk.setText(1, "Edited " + std::to_string(i) + std::string(60, '='));
            disks->update(recno, disk);
            disks->flush();
            if (i % 4 == 3) {
                songs->remove(1 + random() % songs->recordCount());
                songs->flush();
            }
        }
        // A convert run: every sample gets its file and tempo, twice posted as the
        // post rules do, with a sync point every few rows.
        for (uint32_t recno = 1; recno <= samples->recordCount(); ++recno) {
            auto sample = samples->row(recno);
            sample.setText(8, "/target/Drumloop/SO" + std::to_string(recno) + ".wav" + std::string(150, ' ') + "x");
            sample.setText(2, std::to_string(90 + recno));
            samples->update(recno, sample);
            sample.setText(7, "SO" + std::to_string(10000 + recno));
            samples->update(recno, sample);
            if (recno % 5 == 0)
                samples->flush();
        }
    } catch (const dbf::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
