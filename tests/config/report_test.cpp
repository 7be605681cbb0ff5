// A refused configuration on the local screen (after clearing it), on standard
// error when no console is installed, and the exit through the node's exit.
#include <gtest/gtest.h>

#include <cstdio>

#include "config/reader.h"
#include "platform/headless_console.h"
#include "platform/host.h"

namespace qo::config {
namespace {

ConfigResult BadKeyword() {
  ConfigResult result;
  result.error = ConfigError::kBadValue;
  result.message = "Keyword KBDTIMER= contains bad information\r\nLine number is 3\r\n";
  result.exit_code = kConfigExitCode;
  return result;
}

TEST(ReportConfigError, ClearsTheScreenAndWritesTheLines) {
  platform::HeadlessConsole console(-1);  // no copy to the error stream here
  console.Write("Reading Configuration File");
  platform::CurrentHost().console = &console;
  ReportConfigError(BadKeyword());
  platform::CurrentHost().console = nullptr;
  EXPECT_EQ(console.RowText(1).substr(0, 42), "Keyword KBDTIMER= contains bad information");
  EXPECT_EQ(console.RowText(2).substr(0, 17), "Line number is 3 ");
  EXPECT_EQ(console.RowText(3), std::string(80, ' '));
  EXPECT_EQ(console.WhereY(), 3);  // every line ended
}

TEST(ReportConfigError, WithoutAConsoleGoesToStandardError) {
  platform::CurrentHost().console = nullptr;
  testing::internal::CaptureStderr();
  ReportConfigError(BadKeyword());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Keyword KBDTIMER= contains bad information\nLine number is 3\n");
}

TEST(ExitOnConfigErrorDeathTest, EndsThroughTheGivenExitWithCodeOne) {
  EXPECT_EXIT(ExitOnConfigError(BadKeyword(),
                                [](int code) {
                                  std::fputs("flag-removing exit\n", stderr);
                                  std::exit(code);
                                }),
              testing::ExitedWithCode(1), "Line number is 3\nflag-removing exit");
}

}  // namespace
}  // namespace qo::config
