/*
 * Builds the dialog in its constructor as a column of centred labels, a grid with the two links,
 * and the OK button, which closes it through accept(). A clicked address goes from the label's
 * linkActivated signal to the desktop opener. The box also filters the events of the icon label,
 * and a double-click there replaces the text of the rights label.
 */
#include "candesc/qt/about_box.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/qt/binder.h"
#include "gui/qt/desktop_opener.h"
#include "model/settings/config.h"

namespace qv::candesc {
namespace {

constexpr const char* kDescription = "Editor for CAN descriptions of data loggers";
constexpr const char* kRightsNotice = "Copyright (C) the KORAX developers";
constexpr const char* kCredit = "Written by the KORAX team";
constexpr const char* kWebAddress = "https://korax.example.org";
constexpr const char* kMailAddress = "support@korax.example.org";

QLabel* AddLabel(QWidget* parent, QBoxLayout* layout, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignHCenter);
  layout->addWidget(label);
  return label;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner) {
  setObjectName("AboutBox");
  setWindowTitle("Info");
  auto* layout = new QVBoxLayout(this);
  icon_ = AddLabel(this, layout, "ProgramIcon", QString());
  icon_->setPixmap(QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(32, 32));
  // QLabel has no signal for a double-click, so eventFilter() picks it out of the icon's events.
  icon_->installEventFilter(this);
  AddLabel(this, layout, "ProductName", "CAN Editor");
  AddLabel(this, layout, "Version", gui::Binder::SuiteTextToQString("Version " + Config.version_text));
  AddLabel(this, layout, "Name", kDescription);
  rights_ = AddLabel(this, layout, "Copyright", kRightsNotice);
  auto* addresses = new QGridLayout;
  layout->addLayout(addresses);
  // Adds one row of caption and link. Text and target are separate because the mail row shows the
  // bare address but links to it with "mailto:" in front. Capturing by reference is enough, as the
  // lambda runs only inside this constructor.
  auto link = [&](int row, const char* caption, const char* name, const QString& text, const QUrl& target) {
    addresses->addWidget(new QLabel(caption, this), row, 0);
    auto* address = new QLabel(QString("<a href=\"%1\">%2</a>").arg(target.toString(), text.toHtmlEscaped()), this);
    address->setObjectName(name);
    address->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The label does not open links by itself; it only reports the target, which the handler
    // passes on.
    connect(address, &QLabel::linkActivated, this,
            [](const QString& url) { gui::ShowWithDesktopOrSay(url.toStdString(), "The address"); });
    addresses->addWidget(address, row, 1);
  };
  link(0, "Internet:", "WebLink", kWebAddress, QUrl(kWebAddress));
  link(1, "E-Mail:", "MailLink", kMailAddress, QUrl(QString("mailto:") + kMailAddress));
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OKButton");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
}

void TAboutBox::ProgramIconDblClick() { rights_->setText(kCredit); }

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == icon_ && event->type() == QEvent::MouseButtonDblClick) {
    ProgramIconDblClick();
    // The double-click ends here and does not reach the label; other events take the usual way.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace qv::candesc
