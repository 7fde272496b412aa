#include <cerrno>
#include <climits>
#include <regex>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os/os.h"
#include "os_test_support.h"

namespace {

class LogTest : public testing::Test {
 protected:
  void SetUp() override {
    LogInit(nullptr, nullptr);
    logVerbosity = 0;
    logFileVerbosity = 3;
  }
};

struct MarkerCase {
  int type;
  const char* expected;
};

TEST_F(LogTest, EveryTypeHasItsMarker) {
  const MarkerCase cases[] = {
      {X_PROBED, "(--) x 1\n"}, {X_CONFIG, "(**) x 1\n"},  {X_DEFAULT, "(==) x 1\n"},
      {X_CMDLINE, "(++) x 1\n"}, {X_NOTICE, "(!!) x 1\n"}, {X_ERROR, "(EE) x 1\n"},
      {X_WARNING, "(WW) x 1\n"}, {X_INFO, "(II) x 1\n"},   {X_NONE, "x 1\n"},
      {X_NOT_IMPLEMENTED, "(NI) x 1\n"}, {10, "(?\?) x 1\n"}, {42, "(?\?) x 1\n"},
      {-1, "(?\?) x 1\n"},
  };
  for (const MarkerCase& c : cases) {
    StderrCapture capture;
    LogMessageVerb(static_cast<MessageType>(c.type), 0, "x %d\n", 1);
    EXPECT_EQ(capture.Take(), c.expected) << "type " << c.type;
  }
}

// Which messages reach standard error, for the given verbosity settings.
struct VerbosityCase {
  const char* name;
  int stderrVerbosity;
  void (*write)();
  const char* expected;
};

TEST_F(LogTest, VerbosityDecidesWhatIsShown) {
  const VerbosityCase cases[] = {
      {"warning hidden by default", 0, [] { LogMessage(X_WARNING, "x"); }, ""},
      {"info hidden by default", 0, [] { LogMessage(X_INFO, "x"); }, ""},
      {"error always shown", 0, [] { LogMessage(X_ERROR, "x"); }, "(EE) x"},
      {"error above every verbosity still shown", 0, [] { LogMessageVerb(X_ERROR, 9, "x"); }, "(EE) x"},
      {"info shown at verbosity 1", 1, [] { LogMessage(X_INFO, "x"); }, "(II) x"},
      {"verbosity 2 hidden at 1", 1, [] { LogMessageVerb(X_INFO, 2, "x"); }, ""},
      {"verbosity 0 shown at 0", 0, [] { LogMessageVerb(X_WARNING, 0, "x"); }, "(WW) x"},
      {"negative verbosity always shown", -5, [] { LogWrite(-1, "x"); }, "x"},
      {"LogWrite at the verbosity", 2, [] { LogWrite(2, "x"); }, "x"},
      {"LogWrite above the verbosity", 2, [] { LogWrite(3, "x"); }, ""},
      {"ErrorF always shown", -5, [] { ErrorF("x"); }, "x"},
      {"DebugF hidden by default", 0, [] { DebugF("x"); }, ""},
      {"DebugF shown at 1", 1, [] { DebugF("x"); }, "x"},
      {"empty text writes nothing", 0, [] { ErrorF("%s", ""); }, ""},
      {"percent signs after the marker", 0, [] { LogMessage(X_ERROR, "%d%%", 5); }, "(EE) 5%"},
  };
  for (const VerbosityCase& c : cases) {
    logVerbosity = c.stderrVerbosity;
    StderrCapture capture;
    c.write();
    EXPECT_EQ(capture.Take(), c.expected) << c.name;
  }
}

TEST_F(LogTest, LongMessagesAreCutTo1023Characters) {
  std::string longText(3000, 'a');
  {
    StderrCapture capture;
    ErrorF("%s", longText.c_str());
    EXPECT_EQ(capture.Take(), std::string(1023, 'a'));
  }
  {
    StderrCapture capture;
    ErrorF("%s", longText.substr(0, 1023).c_str());
    EXPECT_EQ(capture.Take(), std::string(1023, 'a'));
  }
  {
    // The marker counts toward the limit.
    StderrCapture capture;
    LogMessage(X_ERROR, "%s", longText.c_str());
    EXPECT_EQ(capture.Take(), "(EE) " + std::string(1018, 'a'));
  }
}

TEST_F(LogTest, PrintMarkers) {
  StderrCapture capture;
  LogPrintMarkers();
  EXPECT_EQ(capture.Take(),
            "Markers: (--) probed, (**) from config file, (==) default setting,\n"
            "\t(++) from command line, (!!) notice, (II) informational,\n"
            "\t(WW) warning, (EE) error, (NI) not implemented, (?\?) unknown.\n");
}

TEST_F(LogTest, SetParameter) {
  EXPECT_TRUE(LogSetParameter(XLOG_VERBOSITY, 4));
  EXPECT_EQ(logVerbosity, 4);
  EXPECT_TRUE(LogSetParameter(XLOG_FILE_VERBOSITY, 7));
  EXPECT_EQ(logFileVerbosity, 7);
  EXPECT_TRUE(LogSetParameter(XLOG_FLUSH, 0));
  EXPECT_TRUE(LogSetParameter(XLOG_SYNC, 0));
  EXPECT_FALSE(LogSetParameter(static_cast<LogParameter>(4), 1));
  EXPECT_FALSE(LogSetParameter(static_cast<LogParameter>(-1), 1));
  EXPECT_EQ(logVerbosity, 4);
  EXPECT_EQ(logFileVerbosity, 7);
}

TEST_F(LogTest, ErrorReportsErrno) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"open", "open: No such file or directory"},
      {nullptr, "No such file or directory"},
      {"100% %s %n", "100% %s %n: No such file or directory"},  // text is not a format
  };
  for (const Case& c : cases) {
    StderrCapture capture;
    errno = ENOENT;
    Error(c.text);
    EXPECT_EQ(capture.Take(), c.expected);
  }
}

TEST_F(LogTest, AuditLinesCarryTimeProcessAndProgram) {
  StderrCapture capture;
  AuditF("client %d connected\n", 3);
  std::string text = capture.Take();
  std::regex line("AUDIT: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}: " +
                  std::to_string(getpid()) + " core_log_test: client 3 connected\n");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

// The end-of-generation hook finds no pending audit line: it writes nothing,
// and auditing goes on as before in the next generation.
TEST_F(LogTest, FreeAuditTimerWritesNothingAndAuditingGoesOn) {
  {
    StderrCapture capture;
    FreeAuditTimer();
    FreeAuditTimer();
    EXPECT_EQ(capture.Take(), "");
  }
  StderrCapture capture;
  AuditF("after %s\n", "reset");
  EXPECT_NE(capture.Take().find(" core_log_test: after reset\n"), std::string::npos);
}

}  // namespace
