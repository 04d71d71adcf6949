#include "chartwin/online/qt/online_poll.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include "chartwin/online/tests/online_fakes.h"

namespace qv::chartwin {
namespace {

TEST(OnlinePoll, SamplesKeepArrivingWhileAModalDialogIsOpen) {
  test::SessionFixture f;
  for (uint16_t c = 1; c <= 200; ++c) f.Answer(c, c);
  ASSERT_TRUE(f.session.SetOnlineState(1001));  // takes the first ten samples at once
  const int at_start = f.window.samples;
  OnlinePoll poll(f.session);
  poll.Start();
  // A modal dialog runs its own event loop; the poll goes on inside it.
  QDialog dialog;
  dialog.setModal(true);
  dialog.open();
  QEventLoop modal;
  QTimer check;
  check.setInterval(0);
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (f.window.samples >= 150) modal.quit();
  });
  check.start();
  QTimer guard;  // ends a loop that never sees the samples, so that the test fails instead of hanging
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &modal, &QEventLoop::quit);
  guard.start(60000);
  modal.exec();
  dialog.close();
  EXPECT_GE(f.window.samples - at_start, 140);
  EXPECT_GT(poll.Polls(), 0);
  // Offline, the poll stops.
  poll.Settle();
  f.session.SetOnlineState(1000);
  QEventLoop settle;
  QTimer::singleShot(0, &settle, &QEventLoop::quit);
  settle.exec();
  QTimer::singleShot(0, &settle, &QEventLoop::quit);
  settle.exec();
  EXPECT_FALSE(poll.Running());
}

}  // namespace
}  // namespace qv::chartwin
