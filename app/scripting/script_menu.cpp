/*
 * Lets scripts create, run and destroy menu windows by handle. Creation puts a form in a
 * process-wide list and returns its handle; running shows it through its view and gives the chosen
 * index or -1; destruction erases it from the list, and its destructor withdraws the handle. The
 * view comes from an installed factory, so the factory has to be set before a form is constructed.
 */
#include "app/scripting/script_menu.h"

#include <algorithm>
#include <utility>

#include "app/scripting/handle_table.h"
#include "app/scripting/host_module.h"

namespace qv::app {
namespace {

MenuFormViewFactory& InstalledFactory() {
  static MenuFormViewFactory factory;
  return factory;
}

// The menu windows scripts hold, owned here as the main window would own them.
std::vector<std::unique_ptr<TMenuForm>>& Menus() {
  static std::vector<std::unique_ptr<TMenuForm>> menus;
  return menus;
}

// 37: caption, items, caption of button 1, caption of button 2, swap flag.
void CreateMenu(HostCall& call) {
  std::vector<std::string> items;
  if (ScriptValue list(call.Argument(1)); list.IsArray()) {
    for (uint32_t i = 0; i < list.Size(); ++i) items.push_back(ScriptText(pcbVariableGetConstElt(list.get(), i)));
  } else {
    // Anything but an array becomes a single item, so a missing argument gives one empty item.
    items.push_back(call.Text(1));
  }
  auto form = std::make_unique<TMenuForm>();
  TMenuForm* created = form.get();
  // The list holds pointers, so its growth does not move a form and the created pointer stays
  // valid.
  Menus().push_back(std::move(form));
  created->Setup(call.Text(0), items, call.Text(2), call.Text(3), call.Flag(4));
  call.SetHandle(created);
}

// 38: handle, preselected index.
void RunMenu(HostCall& call) {
  // A handle that finds no form stores nothing, which leaves the default result in place.
  if (TMenuForm* form = call.Handle<TMenuForm>(0)) call.SetNumber(form->Run(call.Integer(1)));
}

// 39: handle.
void DestroyMenu(HostCall& call) {
  TMenuForm* form = call.Handle<TMenuForm>(0);
  if (!form) return;
  auto& menus = Menus();
  auto found = std::find_if(menus.begin(), menus.end(), [form](const auto& menu) { return menu.get() == form; });
  if (found != menus.end()) menus.erase(found);
}

}  // namespace

MenuFormViewFactory SetMenuFormViewFactory(MenuFormViewFactory factory) {
  MenuFormViewFactory previous = std::move(InstalledFactory());
  InstalledFactory() = std::move(factory);
  return previous;
}

TMenuForm::TMenuForm() {
  // Runs before Setup, so the view is handed a form whose texts are not filled in yet. Without a
  // factory there is no view, and Run counts as cancelled.
  if (InstalledFactory()) view_ = InstalledFactory()(*this);
}

TMenuForm::~TMenuForm() {
  // The view was given a reference to this form, so it goes first, while the form's members still
  // exist.
  view_.reset();
  ScriptHandles().Forget(this);
}

void TMenuForm::Button1Click() {
  pressed_button = 1;
  close_requested = true;
}

void TMenuForm::Button2Click() {
  pressed_button = 2;
  close_requested = true;
}

// Acts as the default button, so a double click accepts the row whichever way the buttons are
// swapped.
void TMenuForm::ListBoxDblClick() {
  if (button1_default)
    Button1Click();
  else if (button2_default)
    Button2Click();
}

void TMenuForm::Setup(const std::string& title, const std::vector<std::string>& list, const std::string& caption1,
                      const std::string& caption2, bool swap) {
  caption = title;
  button1_caption = caption1;
  button2_caption = caption2;
  if (swap) {
    button1_cancel = true;
    button1_default = false;
    button2_default = true;
    button2_cancel = false;
  }
  // An empty first caption makes a message window: the first list entry becomes the text, the
  // buttons are hidden and the items stay unset.
  if (caption1.empty()) {
    buttons_visible = false;
    page = MenuPage::Empty;
    message = list.empty() ? std::string() : list.front();
    if (view_) view_->ShowMessage();
    return;
  }
  items = list;
}

int32_t TMenuForm::Run(int32_t preselected) {
  if (items.empty()) return -1;
  if (preselected < 0 || preselected >= static_cast<int32_t>(items.size())) preselected = 0;
  selected = preselected;
  close_requested = false;
  // Each run starts with no button pressed: a run the close box ends must not take the button of
  // the run before it as the user's choice.
  pressed_button = 0;
  // The selection is read again after this returns, so a change made while the window is open
  // decides the result.
  int32_t modal_result = view_ ? view_->ShowModal() : kMenuResultCancel;
  close_requested = false;
  bool chosen = false;
  switch (pressed_button) {
    case 1:
      // Only the default button confirms: after a swapped setup, button 2 returns the selected
      // index and button 1 returns -1.
      chosen = button1_default;
      break;
    case 2:
      chosen = button2_default;
      break;
    default:
      chosen = modal_result == kMenuResultOk;
      break;
  }
  return chosen ? selected : -1;
}

void InstallScriptMenuFunctions() {
  SetHostFunction(kHostMenuCreate, CreateMenu);
  SetHostFunction(kHostMenuRun, RunMenu);
  SetHostFunction(kHostMenuDestroy, DestroyMenu);
}

// Each form's destructor forgets its handle, so handles scripts still keep find nothing
// afterwards.
void DestroyScriptMenus() { Menus().clear(); }

}  // namespace qv::app
