// The built item pages of one document window: each page's presenter works on the window's
// view-model, its form takes the place of the placeholder in the window's notebook, and the form's
// user events reach the presenter's handlers through the window's binder. A page added later is one
// more presenter, one more form and one Add call in the constructor.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/pages/page_support.h"
#include "editor/window/qt/document_window.h"

namespace qv {
class DriverDirectory;
}

namespace qv::editor {

class DevicePage;

class ItemPages : public QObject {
  Q_OBJECT

 public:
  // Builds the pages into the window, which owns the result.
  ItemPages(TMDIChild& window, const DriverDirectory* drivers);
  ~ItemPages() override;

  // The window's pages, or null when none were installed.
  static ItemPages* Of(const TMDIChild& window);

  // The device manager's devices changed (its notification names the configuration handle): the
  // device page's port box follows.
  void UpdateDevicePortList(uint32_t reported_config = 0);

  // What the window hands to its pages.
  const PageServices& Services() const { return services_; }
  using Handlers = std::map<std::string, std::function<void()>>;
  // Puts a page in place: its presenter, its form, and the bindings of every named input control
  // of the form (the handlers given; none for the rest). The pages of the later rooms of the
  // editor come in through here.
  void AddPage(const char* caption, std::unique_ptr<ItemPage> page, QWidget* form, Handlers handlers = {});
  // The presenter of the given type, null when none was built: for the parts of the window that
  // act on a page from outside it.
  template <typename Page>
  Page* Find() const {
    for (const auto& page : pages_) {
      if (auto* found = dynamic_cast<Page*>(page.get())) return found;
    }
    return nullptr;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // AddPage for a page of a known type, whose handlers are made once it is built.
  template <typename Page>
  Page& Add(const char* caption, std::unique_ptr<Page> page, QWidget* form,
            std::function<Handlers(Page&)> handlers = nullptr);
  // A page that is only shown: its form, not bound.
  void AddShown(const char* caption, QWidget* form);

  TMDIChild& window_;
  PageServices services_;
  std::vector<std::unique_ptr<ItemPage>> pages_;
  DevicePage* device_page_ = nullptr;
  std::map<QObject*, std::function<bool(uint16_t)>> list_keys_;
};

// Installs the pages into a new document window (drivers: the add-device dialog's lists, or null).
void InstallItemPages(TMDIChild& window, const DriverDirectory* drivers);

}  // namespace qv::editor
