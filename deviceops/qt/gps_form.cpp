/*
 * Builds the GPS settings dialog and ties its named controls to the presenter's view through the
 * binder. A choice in the resolution list goes through the binder; OK and the end of an edit go
 * through Handle, which runs the presenter, pushes its view and closes on a modal result. Cancel
 * and Esc end in reject. The presenter belongs to the caller and must outlive the form.
 */
#include "deviceops/qt/gps_form.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/qt/binder.h"
#include "gui/qt/form_widgets.h"
#include "gui/qt/modal_display.h"

namespace qv {
namespace {

using gui::Named;

// Reads the text as UTF-8 because the units "°E" and "°N" are not ASCII. The label starts without
// a parent and gets one from the layout that takes it.
QLabel* Label(const char* text, QWidget* buddy = nullptr) {
  auto* label = new QLabel(QString::fromUtf8(text));
  // The buddy takes the focus on the caption's mnemonic, Alt+R for "&Resolution:".
  if (buddy) label->setBuddy(buddy);
  return label;
}

// One row of a grid: caption, control and unit.
void Row(QGridLayout* grid, int row, const char* caption, QWidget* control, const char* unit) {
  grid->addWidget(Label(caption, control), row, 0);
  grid->addWidget(control, row, 1);
  grid->addWidget(Label(unit), row, 2);
}

}  // namespace

TGPS::TGPS(GpsSettingsPresenter& presenter, QWidget* owner) : QDialog(owner), presenter_(presenter) {
  setObjectName("GPS");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* layout = new QVBoxLayout(this);

  auto* top = new QGridLayout;
  auto* resolution = Named<QComboBox>("Resolution");
  Row(top, 0, "&Resolution:", resolution, "Degrees per bit");
  layout->addLayout(top);

  auto* reference_box = new QGroupBox(QStringLiteral("Reference (Center)"));
  auto* reference = new QGridLayout(reference_box);
  auto* longitude = Named<QLineEdit>("Longitude");
  auto* latitude = Named<QLineEdit>("Latitude");
  Row(reference, 0, "L&ongitude:", longitude, "°E");
  Row(reference, 1, "L&atitude:", latitude, "°N");
  layout->addWidget(reference_box);

  auto* info_box = new QGroupBox(QStringLiteral("Info"));
  auto* info = new QGridLayout(info_box);
  const struct {
    const char* name;
    const char* caption;
    const char* unit;
  } infos[] = {{"InfoDegreeRange", "Valid Range:", "Degrees"},
               {"InfoCosResolution", "Resolution (East-West):", "m"},
               {"InfoResolution", "Resolution (North-South):", "m"},
               {"InfoCosRange", "Range (East-West):", "km"},
               {"InfoRange", "Range (North-South):", "km"}};
  int row = 0;
  for (const auto& i : infos) {
    auto* edit = Named<QLineEdit>(i.name);
    // Room for about 18 digits, measured in the edit's own font so that it follows the font size.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QString(18, QLatin1Char('0'))));
    Row(info, row++, i.caption, edit, i.unit);
  }
  layout->addWidget(info_box);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = Named<QPushButton>("Button1");
  auto* cancel = Named<QPushButton>("Button2");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  // Made once the controls have their names, by which the handlers below are tied. The first push
  // precedes the connections, so filling the controls sets off none of these handlers.
  binder_ = std::make_unique<gui::Binder>(*this, presenter_.view);
  binder_->Push();
  binder_->OnUser("Resolution", [this] { presenter_.ResolutionChange(); });
  // The edits' texts follow the user; leaving one recomputes.
  binder_->OnUser("Longitude", {});
  binder_->OnUser("Latitude", {});
  // Leaving an edit for Cancel checks nothing: the user is abandoning the entries.
  for (QLineEdit* edit : {longitude, latitude}) {
    connect(edit, &QLineEdit::editingFinished, this, [this, cancel] {
      // Return also ends an edit, with the focus still in it, so it recomputes as well.
      if (QApplication::focusWidget() != cancel) Handle([this] { presenter_.ResolutionChange(); });
    });
  }
  connect(ok, &QPushButton::clicked, this, [this] { Handle([this] { presenter_.Button1Click(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Defined here, where gui::Binder is a complete type; the header only declares it, and the
// unique_ptr could not delete it there.
TGPS::~TGPS() = default;

void TGPS::Handle(const std::function<void()>& handler) {
  handler();
  binder_->Push();
  if (presenter_.modal_result != 0) done(presenter_.modal_result);
}

// QDialog calls this for Esc and for the window's close button too. The presenter acts first, so
// that done gets its result and not QDialog's own 0 for a rejected dialog.
void TGPS::reject() {
  presenter_.Button2Click();
  done(presenter_.modal_result);
}

int TGPS::ShowModal() { return gui::ExecModal(*this); }

int32_t ShowGpsSettingsDialog(GpsSettingsPresenter& presenter, QWidget* owner) {
  TGPS form(presenter, owner);
  return form.ShowModal();
}

}  // namespace qv
