#include "testutil.h"

#include <gtest/gtest.h>

using namespace dbftest;
using dbf::OpenMode;
using dbf::Table;

TEST(Table, CreateAppendReadBack)
{
    TempDir dir;
    {
        auto t = Table::create(dir / "Sample2.dbf", sampleFields());
        t->addIndex(idIndex("idxsampleid2"));
        for (int i = 0; i < 3; ++i) {
            auto row = t->blankRow();
            row.setText(t->fieldIndex("sampletitle"), "Café " + std::to_string(i));
            row.setInteger(t->fieldIndex("SongID"), i * 10);
            EXPECT_EQ(t->append(row), uint32_t(i + 1));
            EXPECT_EQ(row.integer(0), i);
        }
    }
    auto t = Table::open(dir / "Sample2.dbf", OpenMode::Exclusive, {idIndex("IDXSAMPLEID")});
    ASSERT_EQ(t->recordCount(), 3u);
    EXPECT_EQ(t->text(2, 1), "Café 1");
    EXPECT_EQ(t->integer(3, 6), 20);
    EXPECT_EQ(t->integer(3, 4), std::nullopt);
    EXPECT_EQ(t->findByKey("Id", 2), 3u);
    EXPECT_EQ(t->indexes().size(), 2u);
    EXPECT_TRUE(t->check().ok);
}
