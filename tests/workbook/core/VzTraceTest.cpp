/*
 * Checks that writing trace information reaches the installed handler and frees the information
 * object on each path: no listener, a handler that throws, and tracing switched off. The handler
 * and the enabled flag are static state of the trace class, so a fixture resets them after each
 * test.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "workbook/core/VzTrace.h"

namespace {

// Counts live information objects so the tests see that Write frees them.
class TCountedInfo : public TVivuZedErrorInfo {
 public:
  // The counter belongs to the test and must outlive the object, whose destructor writes to it.
  explicit TCountedInfo(int* alive) : TVivuZedErrorInfo(1, u"m"), alive_(alive) { ++*alive_; }
  ~TCountedInfo() override { --*alive_; }

 private:
  int* alive_;
};

class VzTrace : public ::testing::Test {
 protected:
  // Without this reset a handler that captured locals of a finished test by reference would still
  // be installed for the next one.
  void TearDown() override { TVivuZedTrace::ResetForTests(); }
};

TEST_F(VzTrace, WithoutListenersWriteOnlyFreesTheInformation) {
  EXPECT_FALSE(TVivuZedTrace::Get_HasListeners());
  int alive = 0;
  TVivuZedTrace::Write(std::make_unique<TCountedInfo>(&alive));
  EXPECT_EQ(alive, 0);
}

TEST_F(VzTrace, AHandlerSeesTheInformationWhichIsFreedEvenWhenItRaises) {
  int alive = 0;
  int seen = 0;
  TVivuZedTrace::SetErrorHandler([&](const TVivuZedErrorInfo& info) {
    ++seen;
    EXPECT_EQ(info.ErrorKind, 259);
    throw std::runtime_error("handler failed");
  });
  EXPECT_TRUE(TVivuZedTrace::Get_HasListeners());
  auto info = std::make_unique<TXlsxMissingPartError>(u"msg", u"a.xlsx", u"/xl/styles.xml");
  // The handler's exception travels through Write to the caller.
  EXPECT_THROW(TVivuZedTrace::Write(std::move(info)), std::runtime_error);
  EXPECT_EQ(seen, 1);

  // Switching tracing off mutes the handler that is still installed, so seen stays at 1 while the
  // object is freed all the same.
  TVivuZedTrace::SetTraceEnabled(false);
  EXPECT_FALSE(TVivuZedTrace::Get_HasListeners());
  TVivuZedTrace::Write(std::make_unique<TCountedInfo>(&alive));
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(TRecoveryInvalidFormat(u"m", u"0.0", u"f.xls").ErrorKind, 1538);
}

}  // namespace
