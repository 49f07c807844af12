#pragma once
// A relay engine on 127.0.0.1 with reports captured instead of shown.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackClient.h"
#include "RelayServer.h"
#include "ReportPresenter.h"
#include "WaitUntil.h"

namespace test {

struct Report {
  std::string caption;
  std::string text;
};

// Reports of every engine in the process, in order.
std::vector<Report> TakeReports();
void InstallReportCapture();

RELAY_SETTINGS DefaultSettings(uint16_t portIn, uint16_t portOut);

class RelayFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts a run and waits until its pool is up (the listener then accepts).
  void StartRelay();
  // Stops the run and waits until the listener thread has finished.
  void StopRelay();

  CRelayServer relay;
  RELAY_SETTINGS settings{};
  std::string filter;
  uint16_t portIn = 0;
  int descriptorsBefore = 0;
};

}  // namespace test
