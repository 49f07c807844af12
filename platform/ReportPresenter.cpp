/*
 * Keeps one process-wide function pointer in an atomic, so a report on one thread can load it
 * while another installs a presenter; null is replaced before storing.
 */
#include "ReportPresenter.h"

#include <atomic>
#include <cstdio>

namespace {

void PrintReport(const char* caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
}

std::atomic<ReportPresenter> g_presenter{PrintReport};

}  // namespace

void SetReportPresenter(ReportPresenter presenter) {
  g_presenter.store(presenter != nullptr ? presenter : PrintReport);
}

void PresentReport(const char* caption, const char* text) { g_presenter.load()(caption, text); }
