/*
 * Builds the item pages of a document window and connects them to it: for each node caption the
 * constructor makes a presenter and a form, and AddPage hands both to the window and binds the
 * form's named controls to the presenter's handlers by object name. The presenters share the
 * window's view-model and one PageServices object, whose window callbacks are filled in partway
 * through the constructor. User events then reach the presenters through the binder, while Left
 * and Right in the two memory block lists come in through this object's event filter. Where a
 * change starts here, a Refresh of the window follows it.
 */
#include "editor/pages/qt/item_pages.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QListWidget>
#include <QLocale>
#include <QRegularExpression>
#include <QTabWidget>

#include "editor/pages/analog_in_page.h"
#include "editor/pages/calc_page.h"
#include "editor/pages/clutch_page.h"
#include "editor/pages/device_page.h"
#include "editor/pages/digital_in_page.h"
#include "editor/pages/display_pages.h"
#include "editor/pages/gps_pages.h"
#include "editor/pages/measurement_pages.h"
#include "editor/pages/memory_pages.h"
#include "editor/pages/output_pages.h"
#include "editor/pages/qt/page_forms.h"
#include "editor/pages/serial_logic_pages.h"
#include "editor/pages/trigger_pages.h"
#include "deviceops/qt/gps_form.h"
#include "gui/qt/binder.h"
#include "platform/day_count_date.h"

namespace qv::editor {
namespace {

// The user's short date and long time, as the pages show dates.
std::string LocalDateTimeText(double days) {
  const CalendarDateTime when = FromDayCount(days);
  const QLocale locale;
  // The long time format without the time zone, which day counts do not carry.
  QString time_format = locale.timeFormat(QLocale::LongFormat);
  // Takes out each run of "t" with the blanks before it, so that "h:mm:ss AP t" becomes "h:mm:ss
  // AP" without a trailing blank.
  time_format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
  const QString text = locale.toString(QDate(when.year, when.month, when.day), QLocale::ShortFormat) + ' ' +
                       locale.toString(QTime(when.hour, when.minute, when.second), time_format);
  return gui::Binder::SuiteTextFromQString(text);
}

// The services carry the separator as a single char, so only a one-character ASCII separator is
// taken over: "," stays ",", while the Arabic separator U+066B falls back to ".".
char LocalDecimalPoint() {
  const QString point = QLocale().decimalPoint();
  return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode()) : '.';
}

// Translates Qt's key codes into the Windows virtual-key codes the memory block page's key
// handlers are called with: 0x25 for Left, 0x27 for Right. 0 stands for any other key and makes
// eventFilter leave the event alone.
uint16_t VirtualKeyOf(int key) {
  switch (key) {
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Right: return 0x27;
    default: return 0;
  }
}

}  // namespace

// The window becomes the QObject parent and so deletes this object. The object name set here is
// the one Of searches for; the two must stay the same.
ItemPages::ItemPages(TMDIChild& window, const DriverDirectory* drivers) : QObject(&window), window_(window) {
  setObjectName("ItemPages");
  services_.drivers = drivers;
  services_.decimal_point = LocalDecimalPoint();
  services_.date_time_text = &LocalDateTimeText;
  gui::ViewModel& view = window.core().View();

  // device_page_ is a plain pointer for UpdateDevicePortList; the presenter itself is owned by
  // pages_. The handlers may capture it by reference because moving the unique_ptr does not move
  // the object.
  device_page_ = &Add<DevicePage>("Device", std::make_unique<DevicePage>(view, services_), MakeDevicePageForm(),
                                  [](DevicePage& page) {
                                    return Handlers{{"DeviceMpxTimeSlots", [&page] { page.DeviceMpxTimeSlotsChange(); }}};
                                  });
  Add<AnalogInPage>("AnalogInItem", std::make_unique<AnalogInPage>(view, services_), MakeAnalogInPageForm(),
                    [&view](AnalogInPage& page) {
                      return Handlers{{"AnalogInItemUnit", [&page] { page.AnalogInItemUnitChange(); }},
                                      {"AnalogInItemTableUnit", [&page] { page.AnalogInItemTableUnitChange(); }},
                                      {"AnalogInItemTableName", [&page] { page.AnalogInItemTableNameChange(); }},
                                      {"AnalogInItemMpxAutoCalc", [&page] { page.AnalogInItemMpxAutoCalcClick(); }},
                                      {"AnalogInItemPageControl", [&page, &view] {
                                         // The page control's text in the view-model is the object
                                         // name of the chosen tab, so the Info tab is recognised
                                         // by the name its form gives it. Listing the page control
                                         // in the handlers is also what makes AddPage bind it at
                                         // all.
                                         if (view["AnalogInItemPageControl"].text == "AnalogInItemInfo")
                                           page.AnalogInItemInfoEnter();
                                       }}};
                    });
  // The unit, pulse unit and error value boxes share one handler. The reference is kept because
  // the mode list is registered separately below, with OnUserSelect.
  DigitalInPage& digital = Add<DigitalInPage>(
      "DigitalInItem", std::make_unique<DigitalInPage>(view, services_), MakeDigitalInPageForm(),
      [](DigitalInPage& page) {
        return Handlers{{"DigitalInItemUnit", [&page] { page.DigitalInItemUnitChange(); }},
                        {"DigitalInItemFreqUnit", [&page] { page.DigitalInItemFreqUnitChange(); }},
                        {"DigitalInItemPulseUnit", [&page] { page.DigitalInItemFreqUnitChange(); }},
                        {"DigitalInItemErrorValue", [&page] { page.DigitalInItemFreqUnitChange(); }}};
      });
  // The mode list acts on every change of its choice, not on a double click.
  window.binder().OnUserSelect("DigitalInItemMode", [&digital] { digital.DigitalInItemFreqUnitChange(); });
  // Set after the first presenters were built. PageBase keeps a reference to services_, not a
  // copy, so those presenters see the callbacks too.
  services_.apply_changes = [&window](TreeNode* node) { return window.core().ApplyChanges(node); };
  services_.show_item = [&window](TreeNode* node) { return window.core().ShowItem(node); };
  services_.show_gps_dialog = [&window](GpsSettingsPresenter& dialog) { return ShowGpsSettingsDialog(dialog, &window); };
  Add<SerialInPage>("SerialIn", std::make_unique<SerialInPage>(view, services_), MakeSerialInPageForm(),
                    [](SerialInPage& page) { return Handlers{{"GPSButton", [&page] { page.GPSButtonClick(); }}}; });
  Add<GPSPage>("GPS", std::make_unique<GPSPage>(view, services_), MakeGPSPageForm(), [](GPSPage& page) {
    return Handlers{{"GPSEnabled", [&page] { page.GPSEnabledClick(); }}};
  });
  Add<GPSItemPage>("GPSItem", std::make_unique<GPSItemPage>(view, services_), MakeGPSItemPageForm(),
                   [](GPSItemPage& page) { return Handlers{{"GPSItemUnit", [&page] { page.GPSItemUnitChange(); }}}; });
  Add<SerialInItemPage>("SerialInItem", std::make_unique<SerialInItemPage>(view, services_),
                        MakeSerialInItemPageForm(), [](SerialInItemPage& page) {
                          return Handlers{{"SerialInItemUnit", [&page] { page.SerialInItemUnitChange(); }}};
                        });
  Add<LogicInItemPage>("LogicInItem", std::make_unique<LogicInItemPage>(view, services_), MakeLogicInItemPageForm());
  Add<AnalogOutPage>("AnalogOutItem", std::make_unique<AnalogOutPage>(view, services_), MakeAnalogOutPageForm(),
                     [](AnalogOutPage& page) {
                       return Handlers{{"AnalogOutItemSource", [&page] { page.AnalogOutItemSourceChange(); }},
                                       {"AnalogOutItemUnitType", [&page] { page.AnalogOutItemUnitTypeChange(); }}};
                     });
  Add<PortOutPage>("PortOutItem", std::make_unique<PortOutPage>(view, services_), MakePortOutPageForm(),
                   [](PortOutPage& page) {
                     return Handlers{{"PortOutItemSource", [&page] { page.PortOutItemSourceChange(); }},
                                     {"PortOutItemUnitType", [&page] { page.PortOutItemUnitTypeChange(); }}};
                   });
  Add<DigitalOutPage>("DigitalOutItem", std::make_unique<DigitalOutPage>(view, services_), MakeDigitalOutPageForm(),
                      [](DigitalOutPage& page) {
                        return Handlers{{"DigitalOutItemSource", [&page] { page.DigitalOutItemSourceChange(); }}};
                      });
  Add<LogicOutPage>("LogicOutItem", std::make_unique<LogicOutPage>(view, services_), MakeLogicOutPageForm());
  Add<DisplayPage>("Display", std::make_unique<DisplayPage>(view, services_), MakeDisplayPageForm());
  Add<DisplayItemPage>("DisplayItem", std::make_unique<DisplayItemPage>(view, services_), MakeDisplayItemPageForm());
  Add<CalcItemPage>("CalcItem", std::make_unique<CalcItemPage>(view, services_), MakeCalcItemPageForm(),
                    [](CalcItemPage& page) {
                      return Handlers{{"CalcItemUnit", [&page] { page.CalcItemUnitChange(); }}};
                    });
  Add<MemoryPage>("Memory", std::make_unique<MemoryPage>(view, services_), MakeMemoryPageForm());
  // The lists reuse the button handlers: the available list, right of the buttons in the form,
  // acts like the Left button, and the recorded list on the left like the Right button.
  MemoryBlockPage& block = Add<MemoryBlockPage>(
      "MemoryBlock", std::make_unique<MemoryBlockPage>(view, services_), MakeMemoryBlockPageForm(),
      [](MemoryBlockPage& page) {
        return Handlers{{"MemoryBlockLeftButton", [&page] { page.MemoryBlockLeftButtonClick(); }},
                        {"MemoryBlockLeftAllButton", [&page] { page.MemoryBlockLeftAllButtonClick(); }},
                        {"MemoryBlockRightButton", [&page] { page.MemoryBlockRightButtonClick(); }},
                        {"MemoryBlockRightAllButton", [&page] { page.MemoryBlockRightAllButtonClick(); }},
                        {"MemoryBlockAvailBox", [&page] { page.MemoryBlockLeftButtonClick(); }},
                        {"MemoryBlockRecBox", [&page] { page.MemoryBlockRightButtonClick(); }}};
      });
  // Must follow the Add call above: the lists are looked up in the window, where they are found
  // only once AddPage has put the form in place.
  for (const char* name : {"MemoryBlockAvailBox", "MemoryBlockRecBox"}) {
    auto* list = window.findChild<QListWidget*>(name);
    const bool available = std::string(name) == "MemoryBlockAvailBox";
    // The flag is captured by value because it ends with each pass of the loop; the page may be
    // captured by reference because pages_ keeps it alive.
    list_keys_[list] = [&block, available](uint16_t key) {
      return available ? block.MemoryBlockAvailBoxKeyDown(key) : block.MemoryBlockRecBoxKeyDown(key);
    };
    list->installEventFilter(this);
  }
  Add<TriggerPage>("Trigger", std::make_unique<TriggerPage>(view, services_), MakeTriggerPageForm());
  Add<TriggerItemPage>("TriggerItem", std::make_unique<TriggerItemPage>(view, services_), MakeTriggerItemPageForm(),
                       [](TriggerItemPage& page) {
                         return Handlers{{"TriggerItemSource", [&page] { page.TriggerItemSourceChange(); }}};
                       });
  Add<ClutchEventPage>("MX40P", std::make_unique<ClutchEventPage>(view, services_), MakeClutchEventPageForm());
  Add<MeasurementPage>("Measurement", std::make_unique<MeasurementPage>(view, services_), MakeMeasurementPageForm(),
                       [](MeasurementPage& page) {
                         return Handlers{{"MeasurementCalcButton", [&page] { page.MeasurementCalcButtonClick(); }}};
                       });
  // These two pages are put in place without handlers or bindings.
  AddShown("SignalGroup", MakeSignalGroupPageForm());
  AddShown("SignalGroupItem", MakeSignalGroupItemPageForm());
}

// Members are destroyed in reverse order of declaration, so the presenters in pages_ go before
// services_, to which they hold a reference. Keep services_ declared above pages_.
ItemPages::~ItemPages() = default;

ItemPages* ItemPages::Of(const TMDIChild& window) {
  return window.findChild<ItemPages*>("ItemPages", Qt::FindDirectChildrenOnly);
}

// The reference is taken before the pointer is moved and stays good afterwards, since pages_ then
// owns the same object. Without a handler maker the table is empty and the controls are bound
// without handlers.
template <typename Page>
Page& ItemPages::Add(const char* caption, std::unique_ptr<Page> page, QWidget* form,
                     std::function<Handlers(Page&)> handlers) {
  Page& added = *page;
  Handlers bound = handlers ? handlers(added) : Handlers();
  AddPage(caption, std::move(page), form, std::move(bound));
  return added;
}

// The table is matched by object name while walking the form's widgets, nested ones included. A
// key that names no widget of the form is passed over silently, so a renamed control loses its
// handler without an error.
void ItemPages::AddPage(const char* caption, std::unique_ptr<ItemPage> page, QWidget* form, Handlers bound) {
  window_.SetPage(caption, *page, form);
  for (QWidget* control : form->findChildren<QWidget*>()) {
    const QString name = control->objectName();
    // Qt's own parts of a control are not the page's; page controls follow their tabs already and
    // are bound again only for a handler of their own.
    if (name.isEmpty() || name.startsWith(QStringLiteral("qt_"))) continue;
    const auto handler = bound.find(name.toStdString());
    if (qobject_cast<QTabWidget*>(control) && handler == bound.end()) continue;
    window_.binder().OnUser(name.toStdString(), handler == bound.end() ? std::function<void()>() : handler->second);
  }
  // The window was given a reference to the presenter above; from here on pages_ keeps that
  // presenter alive.
  pages_.push_back(std::move(page));
}

// The window needs a presenter for every form it is given, so an EmptyPage stands in, and the
// form's controls are not passed to the binder.
void ItemPages::AddShown(const char* caption, QWidget* form) {
  auto page = std::make_unique<EmptyPage>();
  window_.SetPage(caption, *page, form);
  pages_.push_back(std::move(page));
}

void ItemPages::UpdateDevicePortList(uint32_t reported_config) {
  device_page_->UpdateDevicePortList(window_.document(), reported_config);
  window_.Refresh();
}

// Returning false lets Qt deliver the event to the list as usual; true swallows it. The type is
// checked first because the cast to QKeyEvent below depends on it.
bool ItemPages::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto found = list_keys_.find(watched);
  if (found == list_keys_.end()) return false;
  const uint16_t key = VirtualKeyOf(static_cast<QKeyEvent*>(event)->key());
  // A key the page does not take goes on to the list. Only a handled one is followed by the
  // refresh that shows the outcome.
  if (!key || !found->second(key)) return false;
  window_.Refresh();
  return true;
}

// A second call for the same window does nothing. The new object needs no owner here, since its
// constructor makes it a child of the window.
void InstallItemPages(TMDIChild& window, const DriverDirectory* drivers) {
  if (!ItemPages::Of(window)) new ItemPages(window, drivers);
}

}  // namespace qv::editor
