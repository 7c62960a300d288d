// A pyramid is derived data: one that is damaged (cut short, bytes flipped,
// or numbers that cannot be right behind a valid checksum), unfinished, or
// made from another state of its log or another sidecar's gaps, is refused
// with the reason, never used.

#include "crc32c.h"
#include "lod/lod_builder.h"
#include "lod/lod_pyramid.h"
#include "lod_bytes.h"
#include "lod_test_log.h"
#include "testing/temp_folder.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace brevant {
namespace {

using lod_test::TestLog;
using testing::readFile;
using testing::TempFolder;

// Bytes of one block's record, and where the first one begins: right after the 64-byte header.
constexpr std::size_t kBlock = 200;
constexpr std::size_t kFirstBlock = 64;

// 100 rows, 4 a block: 25 blocks, then 2, then 1.
class LodRefusal : public ::testing::Test {
  protected:
    // Run before each test, so every test has its own folder, log and pyramid. The bytes kept in
    // lod_ are the pristine pyramid; tests alter copies of them in memory and leave the file
    // alone.
    void SetUp() override {
        log_ = lod_test::makeTestLog(100, {30, 31, 60}, true);
        csv_ = folder_ / "charge.bdf.csv";
        testing::writeFile(csv_, log_.csv);
        LodBuildOptions options;
        options.blockRows = 4;
        buildLod(csv_, log_.gaps, options);
        lod_ = readFile(lodPathOf(csv_));
    }

    // Opens from memory, so that any mix of pyramid, log and gaps can be tried without writing
    // files. The name given last is what the reasons begin with.
    LodOpening openWith(const std::string& lod, const std::string& csv,
                        const std::vector<ChargeGap>& gaps) const {
        return LodPyramid::open(lod, lodCsvText(csv), gaps, "charge.bdf.lod");
    }
    LodOpening openWith(const std::string& lod) const { return openWith(lod, log_.csv, log_.gaps); }

    TempFolder folder_;
    TestLog log_;
    std::filesystem::path csv_;
    std::string lod_;
};

// The unaltered bytes must open, or the refusals in the other tests would prove nothing about the
// changes they make.
TEST_F(LodRefusal, OpensTheOneItsLogMade) {
    const LodOpening opening = openWith(lod_);
    ASSERT_EQ(opening.problem, LodProblem::None) << opening.reason;
    EXPECT_EQ(opening.pyramid->rowCount(), 100u);
    EXPECT_EQ(opening.pyramid->levelCount(), 3u);
    EXPECT_EQ(opening.pyramid->firstTime(), log_.rows.front().testTime);
    EXPECT_EQ(opening.pyramid->lastTime(), log_.rows.back().testTime);
}

TEST_F(LodRefusal, EveryFlippedBitIsSeen) {
    for (std::size_t at = 0; at < lod_.size(); ++at) {
        // The lowest and the highest bit of each byte, one at a time. Which problem is reported
        // may depend on the place, so only a refusal is asked for.
        for (const unsigned char bit : {0x01, 0x80}) {
            std::string flipped = lod_;
            flipped[at] = static_cast<char>(flipped[at] ^ bit);
            const LodOpening opening = openWith(flipped);
            ASSERT_NE(opening.problem, LodProblem::None) << "byte " << at << ", bit " << int{bit};
        }
    }
}

TEST_F(LodRefusal, CutShortItIsUnfinishedOrDamaged) {
    // The sizes sit around the borders of the layout: 63 is one byte short of the header, 64 the
    // header alone, 127 one short of a header and a trailer together, and the last two lack the
    // whole trailer or its final byte.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{5}, std::size_t{63}, std::size_t{64}, std::size_t{127},
          lod_.size() / 2, lod_.size() - 64, lod_.size() - 1}) {
        SCOPED_TRACE(size);
        const LodOpening opening = openWith(lod_.substr(0, size));
        EXPECT_TRUE(opening.problem == LodProblem::Unfinished ||
                    opening.problem == LodProblem::Damaged)
            << opening.reason;
    }
    EXPECT_EQ(openWith("").reason, "charge.bdf.lod: it was never finished");
    EXPECT_EQ(openWith(std::string(200, 'x')).reason,
              "charge.bdf.lod: it is no level-of-detail file");
}

// Numbers that cannot be right, behind checksums made to match: whoever
// made the file, it is refused before any of it is used.
TEST_F(LodRefusal, NumbersThatCannotBeRightAreDamageWhateverTheChecksum) {
    // The trailer is the last 64 bytes, and the number at its byte 40 is the size of the charts
    // before it. The gap table ends where the charts begin, with 24 bytes for each of four gaps:
    // before rows 30, 31 and 60, and after the last row.
    const std::size_t trailer = lod_.size() - 64;
    const std::size_t charts =
        trailer - lod::getU64(reinterpret_cast<const unsigned char*>(lod_.data() + trailer + 40));
    const std::size_t firstGap = charts - 4 * 24;
    // Blocks are numbered from the finest level up: 0 to 24 hold rows, 25 and 26 sum those up, and
    // 27 is the top. Block 3 holds rows 12 to 15 and starts at byte 64 + 3 * 200 = 664.
    auto block = [](std::size_t i) { return kFirstBlock + kBlock * i; };
    using Patch = std::function<void(unsigned char* p)>;
    struct Case {
        const char* what;
        Patch patch;
        const char* reason;
    };
    // Each patch makes one number contradict the others. Row 99 is outside block 3, a gap at 101
    // is past the 100 rows, and 200 rows would need 50 blocks instead of 25. A block size of 5
    // would make 20 blocks, and 1000 bytes would leave ten for each row.
    const Case cases[] = {
        {"a block's row count", [&](auto* p) { lod::putU32(p + block(3) + 4, 5); },
         "its blocks do not follow the rows"},
        {"the least above the greatest", [&](auto* p) { lod::putF64(p + block(3) + 64, 1e9); },
         "its values lie outside their least and greatest"},
        {"an extreme's row outside its block", [&](auto* p) { lod::putU32(p + block(3) + 92, 99); },
         "the rows of its values lie outside it"},
        {"an offset beyond the log",
         [&](auto* p) { lod::putU64(p + block(24) + 24, log_.csv.size() + 100); },
         "its blocks' offsets do not fit the log"},
        {"an offset going back",
         [&](auto* p) { lod::putU64(p + block(5) + 24, lod::getU64(p + block(4) + 24) - 1); },
         "its blocks' offsets do not fit the log"},
        {"a Test Time that is no number",
         [&](auto* p) { lod::putF64(p + block(7) + 16, std::nan("")); }, "its Test Times go back"},
        {"a flag this format does not know",
         [&](auto* p) { lod::putU32(p + block(2) + 48, lod::getU32(p + block(2) + 48) | 1u << 9); },
         "a block is damaged"},
        {"a channel said absent with values",
         [&](auto* p) { lod::putU32(p + block(2) + 48, lod::getU32(p + block(2) + 48) & ~1u); },
         "a block is damaged"},
        {"an upper block not summing those below",
         [&](auto* p) { lod::putF64(p + block(25) + 112, 99.0); },
         "its levels do not sum up the blocks below"},
        {"a gap after the rows", [&](auto* p) { lod::putU32(p + firstGap + 3 * 24, 101); },
         "its gaps are out of order"},
        {"a block's gap missing from the table", [&](auto* p) { lod::putU32(p + firstGap, 1); },
         "its blocks' gaps are not those of its gap table"},
        {"charts neither kept nor not", [&](auto* p) { lod::putU32(p + charts, 2); },
         "its charts are damaged"},
        {"charts larger than any", [&](auto* p) { lod::putU64(p + trailer + 40, 1ull << 40); },
         "its size does not fit its rows"},
        {"more levels than the rows make", [&](auto* p) { lod::putU32(p + trailer + 4, 4); },
         "its size does not fit its rows"},
        {"more rows than blocks", [&](auto* p) { lod::putU32(p + trailer, 200); },
         "its size does not fit its rows"},
        {"fewer bytes than rows", [&](auto* p) { lod::putU64(p + trailer + 16, 1000); },
         "its rows do not fit the log's size"},
        {"a torn line longer than any row",
         [&](auto* p) { lod::putU64(p + trailer + 24, lod::getU64(p + trailer + 16) + 5000); },
         "its rows do not fit the log's size"},
        {"another block size", [&](auto* p) { lod::putU32(p + 12, 5); },
         "its size does not fit its rows"},
        {"a block size out of range", [&](auto* p) { lod::putU32(p + 12, 100000); },
         "its header is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string patched = lod_;
        auto* p = reinterpret_cast<unsigned char*>(patched.data());
        c.patch(p);
        // The order matters: the patch comes first, then the header's checksum over its first 60
        // bytes, then the trailer's over everything before it, which includes the header's. Sealed
        // the other way round, the trailer's would no longer match.
        lod::putU32(p + 60, lod::crc32cOf({patched.data(), 60}));
        lod::putU32(p + trailer + 52, lod::crc32cOf({patched.data(), trailer + 52}));
        const LodOpening opening = openWith(patched);
        EXPECT_EQ(opening.problem, LodProblem::Damaged);
        EXPECT_EQ(opening.reason, std::string("charge.bdf.lod: ") + c.reason);
    }
}

TEST_F(LodRefusal, AnotherStateOfTheLogOrOfItsGapsIsStale) {
    const std::string& csv = log_.csv;
    const std::size_t secondRow = csv.find('\n', csv.find('\n') + 1) + 1;
    auto changedAt = [&](std::size_t at) {
        std::string changed = csv;
        // The new character always differs from the old and the size stays the same, so a refusal
        // cannot come from the log's size.
        changed[at] = changed[at] == '1' ? '2' : '1';
        return changed;
    };
    std::vector<ChargeGap> fewer = log_.gaps;
    fewer.pop_back();
    std::vector<ChargeGap> moved = log_.gaps;
    // The next double upwards, the least change there can be: gaps are held to exact equality.
    moved[1].end = std::nextafter(moved[1].end, 1e9);
    struct Case {
        const char* what;
        std::string csv;
        std::vector<ChargeGap> gaps;
        const char* reason;
    };
    // Reasons name the first row of the block that differs, counted from one: a change in the
    // second row is reported from 1, one in the last row from 97. The row fewer is cut by
    // searching from before the final newline, which keeps the newline of the row before.
    const Case cases[] = {
        {"a row more", csv + csv.substr(secondRow, csv.find('\n', secondRow) + 1 - secondRow),
         log_.gaps, "has 12"},
        {"a torn line after the rows", csv + "12.5,17", log_.gaps, " bytes, not "},
        {"a row fewer", csv.substr(0, csv.rfind('\n', csv.size() - 2) + 1), log_.gaps, " bytes"},
        {"the first row changed", changedAt(secondRow + 1), log_.gaps, "the rows from 1 differ"},
        {"the last row changed", changedAt(csv.size() - 30), log_.gaps, "the rows from 97 differ"},
        {"the header changed", changedAt(csv.find("Code")), log_.gaps, "its header differs"},
        {"a gap fewer", csv, fewer, "the sidecar's gaps are not those it was made with"},
        {"a gap ending later", csv, moved, "the sidecar's gaps are not those it was made with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LodOpening opening = openWith(lod_, c.csv, c.gaps);
        EXPECT_EQ(opening.problem, LodProblem::Stale);
        // Only part of the reason is looked for, as the full text can carry sizes that depend on
        // the log.
        EXPECT_NE(opening.reason.find(c.reason), std::string::npos) << opening.reason;
    }
}

// A row in the middle changed, the size the same: seen when the block that
// holds it is read, and never drawn.
TEST_F(LodRefusal, ALogChangedUnderAnOpenPyramidRaisesWhenItsRowsAreRead) {
    const std::size_t row50 = [&] {
        std::size_t at = 0;
        // 51 newlines end the header and rows 0 to 49, so this stops at the start of row 50.
        for (int line = 0; line < 51; ++line) {
            at = log_.csv.find('\n', at) + 1;
        }
        return at;
    }();
    std::string changed = log_.csv;
    changed[row50 + 1] = changed[row50 + 1] == '1' ? '2' : '1';
    const LodOpening opening = openWith(lod_, changed, log_.gaps);
    // Opening succeeds although row 50 differs: the size, the header and the first and last blocks
    // still match.
    ASSERT_EQ(opening.problem, LodProblem::None) << opening.reason;
    const double t = log_.rows[50].testTime;
    EXPECT_THROW(opening.pyramid->rows(t, t, 10), LodStaleError);
    // The stretch is too narrow to hold the whole block of rows 48 to 51, so the columns have to
    // come from its rows.
    EXPECT_THROW(opening.pyramid->columns(LodChannel::Voltage, t - 0.01, t + 0.01, 10),
                 LodStaleError);
    // Rows 70 and 71 are in another block, untouched, and can still be read.
    EXPECT_EQ(opening.pyramid->rows(log_.rows[70].testTime, log_.rows[71].testTime, 10).rows.size(),
              2u);
}

TEST_F(LodRefusal, FilesThatAreMissingOrNotToBeReadAreSaid) {
    const auto lod = lodPathOf(csv_);
    EXPECT_EQ(LodPyramid::open(folder_ / "other.bdf.csv", log_.gaps).problem, LodProblem::Missing);
    // Moved and not deleted, so that the link below leads to a good pyramid and is refused for
    // being a link.
    std::filesystem::rename(lod, folder_ / "kept.lod");
    EXPECT_EQ(LodPyramid::open(csv_, log_.gaps).problem, LodProblem::Missing);

    // Planted where the pyramid goes: a link is not followed, a FIFO not
    // waited on.
    std::filesystem::create_symlink(folder_ / "kept.lod", lod);
    LodOpening opening = LodPyramid::open(csv_, log_.gaps);
    EXPECT_EQ(opening.problem, LodProblem::Unreadable);
    // rfind() from position 0 tests for a prefix; what follows it is left open.
    EXPECT_EQ(opening.reason.rfind("Cannot read " + lod.string() + ": ", 0), 0u) << opening.reason;
    // Removes the link and not its target, freeing the name: mkfifo() fails on a path that exists.
    std::filesystem::remove(lod);
    // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo(lod.c_str(), 0600), 0);
    EXPECT_EQ(LodPyramid::open(csv_, log_.gaps).problem, LodProblem::Unreadable);
}

} // namespace
} // namespace brevant
