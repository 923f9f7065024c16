/*
 * Drives loadMasterCalls over files written into a fresh folder for each test and compares the
 * returned set of normalised callsigns, or, through failure, the exact text of the runtime_error
 * it throws. Plain text lists, .scp lists and names without an extension are read line by line; a
 * name whose last extension is exactly .dta or .DTA is read as NUL-ended records starting at a
 * fixed offset. Size, empty-result and unopenable-path rules are checked for both kinds.
 */
#include "settings/callsign_lists.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "toolkit_environment.h"

namespace kestrune {
namespace {

using Calls = std::unordered_set<std::string>;

// 16 * 1024 * 1024 = 16777216 bytes, the largest size accepted.
constexpr std::uintmax_t largestList = 16 * 1024 * 1024;
// Offset of the first database record; databaseHeaderBytes builds exactly this many bytes.
constexpr std::size_t databaseHeader = 5480;

// The three messages are compared verbatim with what(), so their wording is fixed by these tests.
const std::string cannotOpen = "The selected callsign database could not be opened.";
const std::string tooLarge = "The callsign database is larger than 16 MB.";
const std::string noCalls = "The selected database contains no readable callsigns.";

std::string nul(const char* text) { return std::string(text) + '\0'; }

// A database header that holds callsign-like lines and ends in letters, so that reading from
// the wrong offset or as text shows in the result.
std::string databaseHeaderBytes() {
  std::string header = "G0AAA\nVE3XYZ\n";
  // The two lines take 13 bytes; padding to 5478 and appending DL makes 5480, so a record read two
  // bytes early would come back as DLK1ABC.
  header.resize(databaseHeader - 2, ' ');
  return header + "DL";
}

class CallsignLists : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = freshFolder(); }

  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    const auto path = folder_ / name;
    writeFileBytes(path, bytes);
    return path;
  }

  // Returns what() of the runtime_error from loadMasterCalls, or "no failure" when it returns
  // normally, so an unexpected success shows as a text mismatch; other exception types propagate
  // and fail the test.
  static std::string failure(const std::filesystem::path& path) {
    try {
      loadMasterCalls(path);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "no failure";
  }

  std::filesystem::path folder_;
};

struct ListCase {
  std::string name;
  std::string bytes;
  Calls expected;
  const char* label;
};

TEST_F(CallsignLists, ReadsEachKindOfList) {
  const std::string header = databaseHeaderBytes();
  // Traced: in the boundary case DL1ABC occupies bytes 65533 to 65538, across offset 65536;
  // trailing runs of 100000 spaces or 70000 tabs are trimmed away, while the 20-byte call, W1AW
  // with an inner run of spaces, and the 70002-byte letter run fail plausibility. Database records
  // are trimmed and capitalised, empty and '#' records dropped, and a mixed-case .Dta or a final
  // .txt reads the header as text, giving only its two callsign lines.
  const ListCase cases[] = {
      {"calls.txt",
       "K1ABC\ndl1xyz\r\n# comment line\n",
       {"K1ABC", "DL1XYZ"},
       "text with CR and comment"},
      {"calls.txt", "W1AW", {"W1AW"}, "last line without a line end"},
      {"calls.txt", "\xef\xbb\xbfK1ABC\nW1AW\n", {"K1ABC", "W1AW"}, "byte-order mark skipped"},
      {"calls.txt", "  k1abc \t\nK1ABC\nk1abc\n\n\n", {"K1ABC"}, "duplicates and blanks collapse"},
      {"calls.txt",
       "K1ABC\nK1 ABC\nDL1\xc3\x84X\nE51\n/W1AW\n",
       {"K1ABC"},
       "implausible records skipped"},
      {"calls.txt",
       std::string(65533, ' ') + "DL1ABC\nW1AW\n",
       {"DL1ABC", "W1AW"},
       "record across a read boundary"},
      {"calls.txt",
       "K1ABC" + std::string(100000, ' ') + "\r\n" + "DL1ABCDEFGHIJKLMNOP" +
           std::string(70000, '\t') + "\n" + "DL1ABCDEFGHIJKLMNOPQ\n" + "W1AW" +
           std::string(15, ' ') + "D\n" + std::string(70000, 'A') + "1A\n",
       {"K1ABC", "DL1ABCDEFGHIJKLMNOP"},
       "long runs of white space and of letters"},
      {"noextension", "K1ABC\n", {"K1ABC"}, "no extension"},
      {"SuperCheckPartial.scp",
       "# Super Check Partial\n# 2024-06-01\nK1ABC\r\nW1AW/P\r\n",
       {"K1ABC", "W1AW/P"},
       "Super Check Partial"},
      {"MASTER.SCP", "K1ABC\n", {"K1ABC"}, "upper-case extension"},
      {"Master.dta", header + nul("K1ABC") + nul("dl1xyz"), {"K1ABC", "DL1XYZ"}, "database"},
      {"Master.DTA",
       header + nul("K1ABC") + "W1AW",
       {"K1ABC", "W1AW"},
       "database, last record unterminated"},
      {"Master.dta",
       header + nul("") + nul(" k1abc\r\n") + nul("#") + nul("K1ABC"),
       {"K1ABC"},
       "database records normalised"},
      {"Master.Dta", header + nul("K1ABC"), {"G0AAA", "VE3XYZ"}, "mixed-case extension is text"},
      {"Master.dta.txt",
       header + nul("K1ABC"),
       {"G0AAA", "VE3XYZ"},
       "only the last extension counts"},
  };
  // Several cases share a file name, so each file is removed after its case.
  for (const auto& c : cases) {
    const auto path = file(c.name, c.bytes);
    EXPECT_EQ(loadMasterCalls(path), c.expected) << c.label;
    std::filesystem::remove(path);
  }
}

TEST_F(CallsignLists, DatabaseRecordsStartExactlyAtTheirOffset) {
  const std::string header = databaseHeaderBytes();
  // A database that ends at or before the first record's offset opens but yields the no-callsigns
  // message; the header's own lines are not taken as records.
  EXPECT_EQ(failure(file("Master.dta", header)), noCalls);
  EXPECT_EQ(failure(file("Master.dta", header.substr(0, 100))), noCalls);
  // A one-byte record is read but fails plausibility, while an unterminated K1ABC at the offset
  // counts.
  EXPECT_EQ(failure(file("Master.dta", header + "K")), noCalls);
  EXPECT_EQ(loadMasterCalls(file("Master.dta", header + "K1ABC")), Calls{"K1ABC"});
  EXPECT_EQ(loadMasterCalls(file("Master.dta", header + nul("K1ABC"))), Calls{"K1ABC"});
}

TEST_F(CallsignLists, EmptyResultsAndUnopenablePaths) {
  // An empty path gives an empty set rather than an error.
  EXPECT_EQ(loadMasterCalls({}), Calls{});
  EXPECT_EQ(failure(file("empty.txt", "")), noCalls);
  EXPECT_EQ(failure(file("comments.txt", "# only\n# comments\n")), noCalls);
  // A file holding only the byte-order mark counts as having no callsigns, not as unopenable.
  EXPECT_EQ(failure(file("bom.txt", "\xef\xbb\xbf")), noCalls);
  EXPECT_EQ(failure(folder_ / "missing.txt"), cannotOpen);
  EXPECT_EQ(failure(folder_), cannotOpen);
  const auto directory = folder_ / "list.dta";
  std::filesystem::create_directory(directory);
  // A directory is refused even when its name asks for database reading.
  EXPECT_EQ(failure(directory), cannotOpen);
  // Nobody ever writes to this FIFO: reading it must fail at once, not wait.
  const auto fifo = folder_ / "fifo.scp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(failure(fifo), cannotOpen);
  // /dev/null opens but, like the FIFO, is expected to give the unopenable message rather than an
  // empty read.
  EXPECT_EQ(failure("/dev/null"), cannotOpen);
}

TEST_F(CallsignLists, SixteenMebibytesAreReadAndOneByteMoreIsRefused) {
  // Both reading modes share the limit: 16777216 bytes load and give the one real call, while
  // 16777217 bytes give tooLarge even though the same valid call is present.
  for (const char* name : {"big.scp", "Master.dta"}) {
    const std::string start =
        std::string(name) == "Master.dta" ? databaseHeaderBytes() + nul("K1ABC") : "K1ABC\n";
    const auto path = file(name, start);
    // The rest is zero bytes: one long record that is no callsign.
    std::filesystem::resize_file(path, largestList);
    EXPECT_EQ(loadMasterCalls(path), Calls{"K1ABC"}) << name;
    std::filesystem::resize_file(path, largestList + 1);
    EXPECT_EQ(failure(path), tooLarge) << name;
  }
}

// Builds one or two letters, a digit, one to three letters and, one time in ten, a /P suffix, so
// calls are 3 to 8 bytes long and shaped like those the loader keeps.
std::string randomCall(std::mt19937& random) {
  const auto pick = [&random](const char* set, int size) {
    return set[std::uniform_int_distribution<int>(0, size - 1)(random)];
  };
  const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const char* digits = "0123456789";
  std::string call;
  for (int i = std::uniform_int_distribution<int>(1, 2)(random); i > 0; --i)
    call += pick(letters, 26);
  call += pick(digits, 10);
  for (int i = std::uniform_int_distribution<int>(1, 3)(random); i > 0; --i)
    call += pick(letters, 26);
  if (std::uniform_int_distribution<int>(0, 9)(random) == 0) call += "/P";
  return call;
}

TEST_F(CallsignLists, ReadsASuperCheckPartialListOfRealSize) {
  std::mt19937 random(7300);
  Calls expected;
  std::string bytes = "# Super Check Partial list\n# generated\n";
  // A fixed seed gives the same list each run; the loop stops at 60000 distinct calls, and
  // repeated draws are still written to the file, so the list also exercises duplicate collapsing.
  while (expected.size() < 60000) {
    const std::string call = randomCall(random);
    expected.insert(call);
    bytes += call + "\r\n";
  }
  EXPECT_EQ(loadMasterCalls(file("SuperCheckPartial.scp", bytes)), expected);
}

}  // namespace
}  // namespace kestrune
