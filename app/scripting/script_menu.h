// The script menu: a small window through which scripts offer a choice of items or show a short
// message (such as a request to wait). Host functions 37 (create), 38 (run) and 39 (destroy) of the
// module "KORAX" drive it; the script holds it by its handle. The window's logic is here; the
// program supplies the window that shows it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::app {

inline constexpr uint16_t kHostMenuCreate = 37;
inline constexpr uint16_t kHostMenuRun = 38;
inline constexpr uint16_t kHostMenuDestroy = 39;

// Modal results of the window.
inline constexpr int32_t kMenuResultNone = 0;
inline constexpr int32_t kMenuResultOk = 1;
inline constexpr int32_t kMenuResultCancel = 2;

class TMenuForm;

// What shows a menu: the program's window, or a stand-in in tests.
class MenuFormView {
 public:
  virtual ~MenuFormView() = default;
  // Shows the message page without waiting and paints it at once.
  virtual void ShowMessage() = 0;
  // Shows the window modally until a button, Enter, Esc, a double click or the close box ends it,
  // calling the form's handlers on the way; returns the modal result (closing sets "Cancel").
  virtual int32_t ShowModal() = 0;
};

// Creates the view of a new menu window; the view lives as long as the form.
using MenuFormViewFactory = std::function<std::unique_ptr<MenuFormView>(TMenuForm& form)>;
// Installs the factory (the program's window); returns the previous one. Without one, a menu is
// never shown: messages stay invisible and runs end as if cancelled.
MenuFormViewFactory SetMenuFormViewFactory(MenuFormViewFactory factory);

enum class MenuPage { Empty, Menu };

// The menu window's state and event handlers.
class TMenuForm {
 public:
  TMenuForm();
  ~TMenuForm();
  TMenuForm(const TMenuForm&) = delete;
  TMenuForm& operator=(const TMenuForm&) = delete;

  std::string caption;
  std::string message;                 // the label `Message` on page "Empty"
  std::vector<std::string> items;      // the list box `ListBox`
  int32_t selected = -1;               // the list box's selected index
  std::string button1_caption = "Execute";
  std::string button2_caption = "Exit";
  bool buttons_visible = true;
  bool button1_default = true;         // Enter presses Button1
  bool button1_cancel = false;         // Esc presses Button1
  bool button2_default = false;
  bool button2_cancel = true;
  MenuPage page = MenuPage::Menu;
  // 0 until a button was pressed in the current run, then that one (1 or 2); each run starts at 0.
  int32_t pressed_button = 0;
  // Set by the handlers: the view closes the window when it finds it set, and clears it.
  bool close_requested = false;

  void Button1Click();
  void Button2Click();
  void ListBoxDblClick();

  // Function 37: sets the texts, the items and the buttons; with an empty caption for button 1 the
  // window becomes a message and is shown at once.
  void Setup(const std::string& title, const std::vector<std::string>& list, const std::string& caption1,
             const std::string& caption2, bool swap);
  // Function 38: the chosen index, or -1.
  int32_t Run(int32_t preselected);

  MenuFormView* view() const { return view_.get(); }

 private:
  std::unique_ptr<MenuFormView> view_;
};

// Installs the bodies of functions 37 to 39.
void InstallScriptMenuFunctions();
// Destroys every menu window the scripts left (the program's end).
void DestroyScriptMenus();

}  // namespace qv::app
