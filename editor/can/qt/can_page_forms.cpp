/*
 * Builds the widget forms of the CAN pages and puts them, each with its presenter, into a document
 * window. The form functions assemble layouts from the shared forms helpers and give the controls
 * object names; InstallCanPages uses the same names as keys for its handlers, so a name must
 * change in both places together. InstallCanPages makes a presenter, keeps a reference for the
 * handlers and moves the ownership into AddPage. The bus page also needs an event filter on its
 * tree, and the filter's object name marks the window as already equipped.
 */
#include "editor/can/qt/can_page_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "editor/can/can_pages.h"
#include "editor/pages/qt/item_pages.h"
#include "editor/pages/qt/page_widgets.h"

namespace qv::editor {

using forms::Caption;
using forms::Group;
using forms::Named;
using forms::PageControl;
using forms::PageRoot;
using forms::Row;
using forms::TabSheet;

namespace {

// The group "Assignment": the physical values and the CAN signal's values side by side, point 0
// above point 1, each with its unit.
void Assignment(QBoxLayout* into, const char* const (&edits)[4], const char* const (&units)[4]) {
  QGridLayout* grid = Group(into, "Assignment");
  const char* const captions[] = {"&Phys. Value", "&CAN Value"};
  // Each value column takes two grid columns, edit and unit. For column 1, edits[2] and edits[3]
  // land in grid column 2, rows 1 and 2, with units[2] and units[3] beside them in grid column 3.
  for (int column = 0; column < 2; ++column) {
    auto* first = Named<QLineEdit>(edits[column * 2]);
    grid->addWidget(Caption(captions[column], first), 0, column * 2, 1, 2);
    grid->addWidget(first, 1, column * 2);
    grid->addWidget(Named<QLineEdit>(edits[column * 2 + 1]), 2, column * 2);
    for (int row = 0; row < 2; ++row) grid->addWidget(Named<QLabel>(units[column * 2 + row]), row + 1, column * 2 + 1);
  }
}

// Runs the bus page's tree handler when the tree gets the focus.
class TreeEnter : public QObject {
 public:
  // The filter belongs to its parent but holds the page and the window by reference, so both must
  // live as long as events can reach it.
  TreeEnter(QObject* parent, CanBusPage& page, TMDIChild& window) : QObject(parent), page_(page), window_(window) {}

 protected:
  // The page's handler runs before the tree sees the focus event. The base class returns false, so
  // the event still goes on to the tree; returning true would swallow it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      page_.CANTreeEnter();
      // This path does not go through the handlers given to AddPage, so the window is refreshed
      // here, after the page has reacted.
      window_.Refresh();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  CanBusPage& page_;
  TMDIChild& window_;
};

}  // namespace

// The library tab comes first and the schedule tab second; the widget test addresses them by these
// indexes, 0 and 1.
QWidget* MakeCanBusPageForm() {
  QTabWidget* pages = PageControl("CANPageControl");

  QVBoxLayout* library = TabSheet(pages, "CANLibrary", "Library");
  auto* name_row = new QGridLayout;
  library->addLayout(name_row);
  Row(name_row, 0, "&Library:", Named<QComboBox>("CANName"));
  name_row->setColumnStretch(1, 1);
  auto* missing = Named<QLabel>("CANLibraryMissing");
  // Wrapping keeps a long text, such as one with a file path, from widening the page. While
  // hidden, the label takes no room in the layout.
  missing->setWordWrap(true);
  missing->hide();
  library->addWidget(missing);
  auto* tree = Named<QTreeWidget>("CANTree");
  tree->setHeaderHidden(true);
  library->addWidget(Caption("Messages and si&gnals:", tree));
  library->addWidget(tree, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Named<QPushButton>("CANAddInButton"));
  buttons->addWidget(Named<QPushButton>("CANAddOutButton"));
  buttons->addStretch();
  buttons->addWidget(Named<QPushButton>("CANUpdateButton"));
  library->addLayout(buttons);

  QVBoxLayout* schedule = TabSheet(pages, "CANSchedule", "Schedule");
  auto* grid = new QGridLayout;
  schedule->addLayout(grid, 1);
  auto* entries = Named<QListWidget>("CANScheduleListBox");
  // Several schedule entries can be marked and removed in one go. The list of available frames
  // keeps Qt's default of a single selection.
  entries->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* frames = Named<QListWidget>("CANScheduleFramesListBox");
  grid->addWidget(Caption("&Schedule:", entries), 0, 0);
  grid->addWidget(entries, 1, 0);
  auto* middle = new QVBoxLayout;
  auto* delay = Named<QLineEdit>("CANScheduleDelayEdit");
  middle->addWidget(Caption("D&elay:", delay));
  auto* delay_row = new QHBoxLayout;
  delay_row->addWidget(delay);
  delay_row->addWidget(new QLabel(QStringLiteral("ms")));
  middle->addLayout(delay_row);
  middle->addWidget(Named<QPushButton>("CANScheduleAddButton"));
  middle->addWidget(Named<QPushButton>("CANScheduleRemoveButton"));
  middle->addStretch();
  grid->addLayout(middle, 1, 1);
  grid->addWidget(Caption("Available &Messages:", frames), 0, 2);
  grid->addWidget(frames, 1, 2);
  // Only the two lists stretch, in equal parts; the column with the delay and the buttons keeps
  // its natural width.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);
  return PageRoot(pages);
}

QWidget* MakeCanInFramePageForm() {
  QTabWidget* pages = PageControl("CANInFramePageControl");
  QVBoxLayout* settings = TabSheet(pages, "CANInFramePar", "Settings");
  settings->addWidget(Named<QCheckBox>("CANInFrameRemoteCheckBox"));
  auto* grid = new QGridLayout;
  settings->addLayout(grid);
  Row(grid, 0, "Message counter &name:", Named<QLineEdit>("CANInFrameCounterEdit"));
  grid->setColumnStretch(1, 1);
  settings->addStretch();
  return PageRoot(pages);
}

QWidget* MakeCanInItemPageForm() {
  QTabWidget* pages = PageControl("CANInItemPageControl");
  QVBoxLayout* settings = TabSheet(pages, "CANInItemPar", "Settings");
  auto* top = new QGridLayout;
  settings->addLayout(top);
  Row(top, 0, "&Name:", Named<QLineEdit>("CANInItemName"));
  Row(top, 1, "Phys. &Unit", Named<QLineEdit>("CANInItemUnit"));
  // The order is fixed by Assignment: both physical points, then both CAN points, with the units
  // in the same order. A shorter list would still compile and leave null names at its end.
  Assignment(settings, {"CANInItemPhys0", "CANInItemPhys1", "CANInItemRef0", "CANInItemRef1"},
             {"CANInItemUnit2", "CANInItemUnit3", "CANInItemRefUnit0", "CANInItemRefUnit1"});
  QGridLayout* range = Group(settings, "Working &Range");
  range->addWidget(Named<QLineEdit>("CANInItemRange0"), 0, 0);
  range->addWidget(Named<QLabel>("CANInItemUnit4"), 0, 1);
  range->addWidget(Caption("= 0 %"), 0, 2);
  range->addWidget(Named<QLineEdit>("CANInItemRange100"), 1, 0);
  range->addWidget(Caption("= 100 %"), 1, 2);
  // Column 3 holds nothing and takes the spare width, so the fields stay together at the left.
  range->setColumnStretch(3, 1);
  settings->addStretch();
  return PageRoot(pages);
}

QWidget* MakeCanOutFramePageForm() {
  QTabWidget* pages = PageControl("CANOutFramePageControl");
  QVBoxLayout* settings = TabSheet(pages, "CANOutFramePar", "Settings");
  QGridLayout* modes = Group(settings, "Transmission");
  // The buttons share one group, and Qt keeps radio buttons with a common parent exclusive. From
  // top to bottom they are 1, 2, 4, 3, so the number in a name is not its row. The span of 5
  // covers the columns that row 3 fills, so a long text here does not widen column 0.
  modes->addWidget(Named<QRadioButton>("CANOutFrameChoice1"), 0, 0, 1, 5);
  modes->addWidget(Named<QRadioButton>("CANOutFrameChoice2"), 1, 0);
  modes->addWidget(Named<QLineEdit>("CANOutFrameRate"), 1, 1);
  modes->addWidget(new QLabel(QStringLiteral("ms")), 1, 2);
  modes->addWidget(Named<QRadioButton>("CANOutFrameChoice4"), 2, 0, 1, 5);
  modes->addWidget(Named<QRadioButton>("CANOutFrameChoice3"), 3, 0);
  modes->addWidget(Named<QComboBox>("CANOutFrameSignal"), 3, 1);
  modes->addWidget(Named<QComboBox>("CANOutFrameOp"), 3, 2);
  modes->addWidget(Named<QLineEdit>("CANOutFrameValue"), 3, 3);
  modes->addWidget(Named<QLabel>("CANOutFrameUnit"), 3, 4);
  modes->setColumnStretch(5, 1);
  auto* rate = new QHBoxLayout;
  for (const char* label : {"CANOutFrameInfo1", "CANOutFrameInfo2", "CANOutFrameInfo3"})
    rate->addWidget(Named<QLabel>(label));
  rate->addStretch();
  settings->addLayout(rate);
  settings->addWidget(Named<QCheckBox>("CANOutFrameRemote"));
  settings->addStretch();
  return PageRoot(pages);
}

QWidget* MakeCanOutItemPageForm() {
  QTabWidget* pages = PageControl("CANOutItemPageControl");
  QVBoxLayout* settings = TabSheet(pages, "CANOutItemPar", "Settings");
  auto* top = new QGridLayout;
  settings->addLayout(top);
  Row(top, 0, "&Source:", Named<QComboBox>("CANOutItemSource"));
  top->setColumnStretch(1, 1);
  Assignment(settings, {"CANOutItemPhys0", "CANOutItemPhys1", "CANOutItemRef0", "CANOutItemRef1"},
             {"CANOutItemUnit0", "CANOutItemUnit1", "CANOutItemRefUnit0", "CANOutItemRefUnit1"});
  settings->addStretch();
  return PageRoot(pages);
}

void InstallCanPages(TMDIChild& window) {
  ItemPages* pages = ItemPages::Of(window);
  // The search for "CanPages" finds the filter object created below. Without this check a second
  // call would add the pages twice.
  if (!pages || pages->findChild<QObject*>(QStringLiteral("CanPages"))) return;
  gui::ViewModel& view = window.core().View();
  const PageServices& services = pages->Services();

  auto bus = std::make_unique<CanBusPage>(view, services);
  // The reference is taken before the pointer is moved away, as the pointer is null afterwards.
  // Moving it does not move the page itself, so the handlers can use the reference for as long as
  // the page lives.
  CanBusPage& bus_page = *bus;
  QWidget* bus_form = MakeCanBusPageForm();
  pages->AddPage("CAN", std::move(bus), bus_form,
                 {{"CANName", [&bus_page] { bus_page.CANNameChange(); }},
                  {"CANTree", [&bus_page] { bus_page.CANTreeChange(); }},
                  {"CANAddInButton", [&bus_page] { bus_page.CANAddInButtonClick(); }},
                  {"CANAddOutButton", [&bus_page] { bus_page.CANAddOutButtonClick(); }},
                  {"CANUpdateButton", [&bus_page] { bus_page.CANUpdateButtonClick(); }},
                  {"CANScheduleAddButton", [&bus_page] { bus_page.CANScheduleAddButtonClick(); }},
                  {"CANScheduleRemoveButton", [&bus_page] { bus_page.CANScheduleRemoveButtonClick(); }}});
  // As a child of the item pages, the filter is deleted with them. Its name must stay the one the
  // check at the top looks for.
  auto* enter = new TreeEnter(pages, bus_page, window);
  enter->setObjectName(QStringLiteral("CanPages"));
  // The lookup depends on the name given in MakeCanBusPageForm, since the result is used without a
  // null check.
  bus_form->findChild<QTreeWidget*>(QStringLiteral("CANTree"))->installEventFilter(enter);

  // This page reacts to no single control, so it needs neither a reference nor handlers.
  pages->AddPage("CANInFrame", std::make_unique<CanInFramePage>(view, services), MakeCanInFramePageForm());

  auto in_item = std::make_unique<CanInItemPage>(view, services);
  CanInItemPage& in_item_page = *in_item;
  pages->AddPage("CANInItem", std::move(in_item), MakeCanInItemPageForm(),
                 {{"CANInItemUnit", [&in_item_page] { in_item_page.CANInItemUnitChange(); }}});

  auto out_frame = std::make_unique<CanOutFramePage>(view, services);
  CanOutFramePage& out_frame_page = *out_frame;
  ItemPages::Handlers changed;
  // One handler serves the four choices and the five other inputs, because the page works out its
  // state from all of them together. A new input on this form has to be added here to take part.
  for (const char* control : {"CANOutFrameChoice1", "CANOutFrameChoice2", "CANOutFrameChoice3", "CANOutFrameChoice4",
                              "CANOutFrameRate", "CANOutFrameSignal", "CANOutFrameOp", "CANOutFrameValue",
                              "CANOutFrameRemote"})
    changed[control] = [&out_frame_page] { out_frame_page.CANOutFrameChanged(); };
  pages->AddPage("CANOutFrame", std::move(out_frame), MakeCanOutFramePageForm(), std::move(changed));

  auto out_item = std::make_unique<CanOutItemPage>(view, services);
  CanOutItemPage& out_item_page = *out_item;
  pages->AddPage("CANOutItem", std::move(out_item), MakeCanOutItemPageForm(),
                 {{"CANOutItemSource", [&out_item_page] { out_item_page.CANOutItemSourceChange(); }}});
}

}  // namespace qv::editor
