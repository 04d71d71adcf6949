// Every GUI test program runs with one QApplication on the offscreen platform and the C locale, so
// that numbers and texts do not depend on the machine the tests run on. A window shown modally that
// no answer of the test takes (gui::ModalAnswerScope) fails the test and is closed at once, rather
// than waiting in its modal loop for a user who never comes.
#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "gui/qt/modal_display.h"
#include "testing/environment_scope.h"
#include "testing/locale_scope.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A platform the caller chose stays.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    platform_.emplace("QT_QPA_PLATFORM", platform ? platform : "offscreen");
    application_ = std::make_unique<QApplication>(argc_, argv_);
    QLocale::setDefault(QLocale::c());
    // After the application, which takes the C library's locale from the environment.
    locale_.emplace(LC_ALL, std::initializer_list<const char*>{"C"});
    unanswered_.emplace([](QWidget& window) {
      std::string what = window.metaObject()->className();
      what += " \"" + window.windowTitle().toStdString() + "\"";
      if (auto* box = dynamic_cast<QMessageBox*>(&window)) what += ": " + box->text().toStdString();
      ADD_FAILURE() << "a window was shown modally with no answer of the test in place: " << what;
      return static_cast<int>(QDialog::Rejected);
    });
  }
  void TearDown() override {
    unanswered_.reset();
    locale_.reset();
    application_.reset();
    platform_.reset();
  }

 private:
  int argc_ = 1;
  char name_[16] = "qv_gui_tests";
  char* argv_[2] = {name_, nullptr};
  std::optional<qv::testing::EnvironmentScope> platform_;
  std::unique_ptr<QApplication> application_;
  std::optional<qv::testing::LocaleScope> locale_;
  std::optional<qv::gui::ModalAnswerScope> unanswered_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
