// Every GUI test program runs with one QApplication on the offscreen platform and the C locale, so
// that numbers and texts do not depend on the machine the tests run on.
#include <QApplication>
#include <QLocale>
#include <clocale>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    application_ = std::make_unique<QApplication>(argc_, argv_);
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, "C");
  }
  void TearDown() override { application_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "qv_gui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
