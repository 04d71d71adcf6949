/*
 * Builds the port properties dialog in code and keeps its widgets in step with a presenter's
 * view-model. The constructor creates the named widgets, registers their edits with the binder,
 * then lets the presenter fill in its state and pushes that to the screen. User edits flow back
 * through the binder, and the presenter decides on OK whether they are accepted. A refusal leaves
 * the dialog open and pushes the view again.
 */
#include "devman/gui/qt/setup_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/qt/form_widgets.h"

namespace qv {
namespace {

using gui::Named;

// The buddy gives a field without a caption an access key: the label's key moves the focus there.
QLabel* Label(const char* name, QWidget* buddy) {
  auto* label = Named<QLabel>(name);
  label->setBuddy(buddy);
  return label;
}

// NoInsert keeps typed text out of the drop-down list; by default Enter in an editable box would
// append it.
QComboBox* Combo(const char* name, bool editable) {
  auto* box = Named<QComboBox>(name);
  box->setEditable(editable);
  box->setInsertPolicy(QComboBox::NoInsert);
  return box;
}

// The view-model's names of the three pages, in tab order.
constexpr const char* kPages[] = {"GeneralPage", "LptPage", "ComPage"};

}  // namespace

// binder_ is built on presenter_'s view, so presenter_ has to stay declared before it in the
// class.
TSetupForm::TSetupForm(tCommunication& table, int port, QWidget* parent)
    : QDialog(parent), presenter_(table, port), binder_(*this, presenter_.view()) {
  setObjectName("SetupForm");

  auto* general = new QWidget;
  general->setObjectName("TabSheet1");
  auto* general_layout = new QVBoxLayout(general);
  general_layout->addWidget(Named<QCheckBox>("HidePort"));
  general_layout->addStretch();

  auto* lpt = new QWidget;
  lpt->setObjectName("TabSheet2");
  auto* base = Combo("BaseAddress", true);
  auto* type = Combo("PortType", false);
  auto* control = Combo("ControlPortValue", true);
  auto* fields = new QFormLayout;
  fields->addRow(Label("BaseAddressLabel", base), base);
  fields->addRow(Label("PortTypeLabel", type), type);
  fields->addRow(Label("ControlPortValueLabel", control), control);
  auto* timeouts = Named<QGroupBox>("TimeoutGroup");
  auto* nibble = Named<QLineEdit>("NibbleTimeout");
  auto* epp = Named<QLineEdit>("EppTimeout");
  auto* timeout_layout = new QFormLayout(timeouts);
  timeout_layout->addRow(Label("NibbleTimeoutLabel", nibble), nibble);
  timeout_layout->addRow(Label("EppTimeoutLabel", epp), epp);
  auto* lpt_layout = new QVBoxLayout(lpt);
  lpt_layout->addLayout(fields);
  for (const char* name : {"UseEPP", "IgnoreWindowsAPI", "SavePortAccess"}) lpt_layout->addWidget(Named<QCheckBox>(name));
  lpt_layout->addWidget(timeouts);

  auto* com = new QWidget;
  com->setObjectName("TabSheet3");
  auto* com_group = Named<QGroupBox>("ComGroup");
  auto* com_group_layout = new QVBoxLayout(com_group);
  com_group_layout->addWidget(Named<QCheckBox>("ComByteModeCheckBox"));
  com_group_layout->addWidget(Named<QCheckBox>("ComAlternativeTimeoutCheckBox"));
  auto* com_layout = new QVBoxLayout(com);
  com_layout->addWidget(com_group);
  com_layout->addStretch();

  pages_ = Named<QTabWidget>("PageControl");
  const gui::ViewModel& view = presenter_.view();
  // The counter walks kPages in step with the sheets, so both orders must agree. The captions are
  // read before FormCreate runs and are not set again by Push.
  int page = 0;
  for (QWidget* sheet : {general, lpt, com})
    pages_->addTab(sheet, gui::Binder::SuiteTextToQString(view.Find(kPages[page++])->text));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = Named<QPushButton>("Button1");
  auto* cancel = Named<QPushButton>("Button2");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  layout->addLayout(buttons);

  // Every edit goes to the view-model; OK reads them all.
  for (const char* name : {"HidePort", "BaseAddress", "PortType", "ControlPortValue", "UseEPP", "IgnoreWindowsAPI",
                           "SavePortAccess", "NibbleTimeout", "EppTimeout", "ComByteModeCheckBox",
                           "ComAlternativeTimeoutCheckBox"})
    binder_.OnUser(name, {});
  connect(ok, &QPushButton::clicked, this, [this] {
    if (presenter_.Button1Click()) {
      accept();
    } else {
      pages_->setCurrentIndex(1);  // the time-outs' page, where the refused edit is red and focused
      Push();
    }
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    presenter_.Button2Click();
    reject();
  });

  // FormCreate must come before Push, which shows what it prepared; the size is fitted after that,
  // once texts and hidden tabs are settled.
  presenter_.FormCreate();
  Push();
  adjustSize();
  // Centring needs the final size: a 400 by 300 dialog on a free area of 1920 by 1040 at the
  // origin goes to 959 - 199 = 760, 519 - 149 = 370.
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
}

// Tabs are shown or hidden by index after the widgets are pushed; for a COM port, tab 1 goes and
// tab 2 stays.
void TSetupForm::Push() {
  binder_.Push();
  const gui::ViewModel& view = presenter_.view();
  for (int page = 0; page < 3; ++page) gui::Binder::ShowTab(*pages_, page, view.Find(kPages[page])->visible);
}

}  // namespace qv
