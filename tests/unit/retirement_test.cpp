// SPDX-License-Identifier: MIT
// Letting go of work without waiting for it: the retirement thread runs what
// it is given one task after another, in order (what reads a sound ends
// before the sound goes), and a background job's owner returns from its
// destructor while the work still finishes the slice in hand.

#include "BackgroundJob.h"
#include "Retirement.h"

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

class RetirementTest : public QObject {
  Q_OBJECT

 private slots:
  void tasksRunOneAfterAnotherInTheOrderGiven() {
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<int> mostAtOnce{0};
    constexpr int kTasks = 200;
    for (int i = 0; i < kTasks; ++i) {
      retirement::inTurn([&, i] {
        mostAtOnce = std::max(mostAtOnce.load(), ++inside);
        if (i % 50 == 0) std::this_thread::sleep_for(2ms);
        order.push_back(i);
        --inside;
        // One that throws takes neither the thread nor the tasks after it.
        if (i == kTasks / 2) throw std::runtime_error("a task's failure");
      });
    }
    QVERIFY(retirement::settle(30s));
    QCOMPARE(mostAtOnce.load(), 1);
    QCOMPARE(order.size(), size_t{kTasks});
    for (int i = 0; i < kTasks; ++i) QCOMPARE(order[static_cast<size_t>(i)], i);
  }

  void aJobLetGoOfReturnsAtOnceAndWhatItPostsAfterIsDropped() {
    std::atomic<bool> inSlice{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> release{false};
    bool delivered = false;
    auto job = std::make_unique<BackgroundJob>([&](BackgroundJob::Link& link) {
      inSlice = true;
      // The slice in hand: it ends only when the test says so, cancelled or not.
      while (!release) std::this_thread::sleep_for(1ms);
      link.post([&delivered] { delivered = true; });
      ended = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(inSlice, 10000);
    // Should the destructor wait for the work, the slice ends after all, and the check below fails.
    std::thread unblock([&release] {
      for (int i = 0; i < 5000 && !release; ++i) std::this_thread::sleep_for(1ms);
      release = true;
    });
    job.reset();
    // Back here while the work is still in its slice.
    QVERIFY(!ended);
    release = true;
    unblock.join();
    QVERIFY(retirement::settle(30s));
    QVERIFY(ended);
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
  }
};

QTEST_GUILESS_MAIN(RetirementTest)
#include "retirement_test.moc"
