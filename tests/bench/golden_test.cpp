// keyloom-golden decodes a fixed set of band signals and prints one digest per case of everything
// the decoder reported. The checked-in digests pin every decoding result bit for bit, so a change
// meant only to make decoding faster fails here as soon as it changes any result.
#include "program_run.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestrune {

using namespace kestrune::bench_test;

TEST(GoldenDecoding, EveryResultMatchesTheCheckedInDigests) {
  std::string pattern = (std::filesystem::temp_directory_path() / "keyloom-golden-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path scratch = pattern;

  const ProgramRun run =
      runProgram({KEYLOOM_GOLDEN_PATH, (scratch / "dump.txt").string()}, scratch);
  std::filesystem::remove_all(scratch);
  ASSERT_EQ(run.exitStatus, 0) << run.errors;

  const std::vector<std::string> expected = lines(fileText(KEYLOOM_GOLDEN_DIGESTS));
  const std::vector<std::string> actual = lines(run.output);
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(actual.size(), expected.size()) << run.output;
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(actual[i], expected[i]) << "a decoding result changed in this case";
}

}  // namespace kestrune
