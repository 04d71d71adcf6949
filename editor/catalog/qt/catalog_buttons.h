// The "&Catalog..." buttons of a document window's analog, digital and serial input pages: each
// opens the catalog dialog for the selected item (CatalogButtonClick) over the window's pages.
#pragma once

namespace qv::editor {

class TMDIChild;

// Binds the three buttons; the window's item pages must be installed first (InstallItemPages).
void InstallCatalogButtons(TMDIChild& window);

}  // namespace qv::editor
