/*
 * Brackets a relay test: SetUp empties the report list and counts open descriptors, and TearDown
 * expects that count again and no buffer still allocated. Reports go to one process-wide list,
 * added and taken under the same mutex. SetUp fills settings and StartRelay passes them on, so a
 * test makes its changes between the two.
 */
#include "RelayFixture.h"

namespace test {

namespace {

std::mutex g_reportLock;
std::vector<Report> g_reports;

void CaptureReport(const char* caption, const char* text) {
  std::lock_guard guard(g_reportLock);
  g_reports.push_back({caption, text});
}

}  // namespace

std::vector<Report> TakeReports() {
  std::lock_guard guard(g_reportLock);
  std::vector<Report> out;
  // Swapping under the lock empties the list in the same step, so no report is lost or returned
  // twice.
  out.swap(g_reports);
  return out;
}

void InstallReportCapture() { SetReportPresenter(CaptureReport); }

RELAY_SETTINGS DefaultSettings(uint16_t portIn, uint16_t portOut) {
  RELAY_SETTINGS s{};
  s.bindAddress = EndpointIPv4(LOOPBACK, 0);
  s.portIn = portIn;
  s.addressOut = "127.0.0.1";
  s.portOut = portOut;
  s.protocol = PROTOCOL_HTTP;
  s.proxyType = PROXY_NONE;
  s.proxyHost = "";
  s.bufSizeKB = 48;
  s.timeoutMs = 20000;
  s.filterMode = FILTER_ALLOW_EXCEPT;
  s.filterText = nullptr;
  return s;
}

void RelayFixture::SetUp() {
  InstallReportCapture();
  TakeReports();
  descriptorsBefore = CountOpenDescriptors();
  portIn = FreePort();
  settings = DefaultSettings(portIn, FreePort());
}

void RelayFixture::TearDown() {
  if (relay.Counters().running != 0) StopRelay();
  EXPECT_EQ(g_buffersAllocated.load(), 0);
  EXPECT_EQ(CountOpenDescriptors(), descriptorsBefore);
}

void RelayFixture::StartRelay() {
  if (!filter.empty()) settings.filterText = filter.c_str();
  relay.Start(settings);
  ASSERT_TRUE(WaitUntil([&] {
    const RELAY_COUNTERS counters = relay.Counters();
    // A run that is not running ends the wait too.
    return counters.threadsInPool == CRelayServer::LoopCount() || counters.running == 0;
  }));
}

void RelayFixture::StopRelay() {
  relay.Stop();
  ASSERT_TRUE(WaitUntil([&] { return relay.Counters().running == 0; }, 30000));
}

}  // namespace test
