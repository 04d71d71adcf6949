// The editor's Info box: the program's name and version, what it is, the rights notice, the maker's
// web and mail addresses (a click opens them) and OK. Double-clicking the icon shows the credit line
// in place of the rights notice.
#pragma once

#include <QDialog>

class QLabel;

namespace qv::candesc {

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* owner = nullptr);

  QLabel* RightsLabel() const { return rights_; }
  void ProgramIconDblClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* icon_ = nullptr;
  QLabel* rights_ = nullptr;
};

}  // namespace qv::candesc
