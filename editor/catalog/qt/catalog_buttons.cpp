/*
 * Connects the catalog buttons of a document window to one shared click handler. The callbacks
 * into the window's core and the pointers to its pages are gathered once; a click passes them with
 * the window's document to CatalogButtonClick and then refreshes the window.
 */
#include "editor/catalog/qt/catalog_buttons.h"

#include <memory>

#include "editor/catalog/catalog_dialog.h"
#include "editor/catalog/qt/catalog_form.h"
#include "editor/pages/analog_in_page.h"
#include "editor/pages/digital_in_page.h"
#include "editor/pages/qt/item_pages.h"
#include "editor/pages/serial_logic_pages.h"
#include "gui/qt/binder.h"
#include "gui/qt/desktop_opener.h"

namespace qv::editor {

void InstallCatalogButtons(TMDIChild& window) {
  const ItemPages* pages = ItemPages::Of(window);
  if (!pages) return;
  // Each button's handler keeps its own shared pointer, so the services live on after this
  // function returns. They hold the window by reference and must not outlive it.
  auto services = std::make_shared<CatalogButtonServices>();
  services->apply_changes = [&window](TreeNode* node) { return window.core().ApplyChanges(node); };
  services->show_item = [&window](TreeNode* node) { return window.core().ShowItem(node); };
  services->show_dialog = [&window](CatalogDialogPresenter& dialog) { return ShowCatalogDialog(dialog, &window); };
  services->dialog.pages = {&window.core().View(), pages->Find<AnalogInPage>(), pages->Find<DigitalInPage>(),
                            pages->Find<SerialInItemPage>(), pages->Services().decimal_point};
  services->dialog.open_document = [](const std::string& file) { gui::ShowWithDesktopOrSay(file, "The file"); };
  // The button of the analog, digital and serial input page, in that order.
  for (const char* button : {"CatalogButton", "Button1", "Button2"}) {
    window.binder().OnUser(button, [&window, services] {
      CatalogButtonClick(window.document(), *services);
      window.Refresh();
    });
  }
}

}  // namespace qv::editor
