/*
 * Builds the start-up window and the Info dialog, each filled in its constructor with texts that
 * SplashTexts or AboutTexts makes from Config.version_text, which must therefore be set before
 * either is built. The start-up window's timer and its outside caller share one method,
 * CloseAsSoonAsPossible, and closing_ decides which call really closes. In the Info dialog an
 * event filter on the icon turns a double-click into a change of the rights notice.
 */
#include "app/ui/qt/splash_form.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ui/qt/program_icon.h"
#include "gui/qt/binder.h"
#include "gui/qt/desktop_opener.h"
#include "model/settings/config.h"

namespace qv::app {

namespace {

QLabel* AddLabel(QWidget* parent, QLayout* layout, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  layout->addWidget(label);
  return label;
}

QFont BoldArial(int pixels) {
  QFont font("Arial");
  font.setPixelSize(pixels);
  font.setBold(true);
  return font;
}

}  // namespace

// The window takes no input: on top of a chart window opened at start-up (the command line's chart
// request) a click at its place goes to the chart below, where it places a cursor. Without a window
// manager's frame around it, the click passes to the window below it, not to the frame.
TSplashForm::TSplashForm(QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowTransparentForInput | Qt::BypassWindowManagerHint) {
  setObjectName("SplashForm");
  setWindowTitle(" ");
  // The original size, grown by the layout where the texts need more (a high resolution).
  resize(404, 244);
  const IdentityTexts texts = SplashTexts(Config.version_text);

  auto* layout = new QVBoxLayout(this);
  QLabel* name = AddLabel(this, layout, "dxfLabel1", "KORAX");
  name->setFont(BoldArial(32));
  name->setStyleSheet("color: white;");
  version_ = AddLabel(this, layout, "Version", gui::Binder::SuiteTextToQString(texts.version));
  version_->setFont(BoldArial(15));
  version_->setStyleSheet("color: white;");
  // The stretch takes the spare height, so the name and version stay at the top and the notices at
  // the bottom.
  layout->addStretch();
  for (const auto& [object, text] : {std::pair{"Label1", texts.rights}, std::pair{"Label2", texts.report_kit},
                                     std::pair{"Label6", texts.report_kit_rights}})
    AddLabel(this, layout, object, gui::Binder::SuiteTextToQString(text))->setStyleSheet("color: white;");

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    // Adding left and top matters when the primary screen does not start at 0, 0. At 404 x 244 on
    // a 1920 x 1080 screen that does, the window goes to 758, 418.
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
  timer_ = new QTimer(this);
  timer_->setObjectName("Timer1");
  // The timer repeats until a close stops it, so a tick that does not close the window is followed
  // by another 1300 ms later.
  timer_->setInterval(1300);
  connect(timer_, &QTimer::timeout, this, &TSplashForm::CloseAsSoonAsPossible);
  timer_->start();
}

void TSplashForm::CloseAsSoonAsPossible() {
  if (!closing_.CloseAsSoonAsPossible()) return;
  timer_->stop();
  hide();
  close();
}

void TSplashForm::paintEvent(QPaintEvent*) {
  // The background: a vertical gradient from blue to black.
  QPainter painter(this);
  // The span is taken from the current height at each paint, so the gradient fits the window at
  // any size; at half height the colour is about 0, 0, 128.
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, Qt::blue);
  gradient.setColorAt(1, Qt::black);
  painter.fillRect(rect(), gradient);
}

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner) {
  setObjectName("AboutBox");
  setWindowTitle("Info");
  resize(298, 267);
  const IdentityTexts texts = AboutTexts(Config.version_text);

  auto* layout = new QVBoxLayout(this);
  auto* panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  layout->addWidget(panel);
  auto* inner = new QVBoxLayout(panel);
  icon_ = AddLabel(panel, inner, "ProgramIcon", QString());
  icon_->setPixmap(KoraxIcon().pixmap(32, 32));
  // QLabel has no double-click signal, so the dialog watches the icon's events itself.
  icon_->installEventFilter(this);
  AddLabel(panel, inner, "ProductName", "KORAX");
  version_ = AddLabel(panel, inner, "Version", gui::Binder::SuiteTextToQString(texts.version));
  AddLabel(panel, inner, "Name", kProductFullName);
  rights_ = AddLabel(panel, inner, "Copyright", gui::Binder::SuiteTextToQString(texts.rights));
  auto* addresses = new QGridLayout;
  inner->addLayout(addresses);
  auto link = [&](int row, const char* caption_name, const char* caption, const char* name, const QString& text,
                  const QUrl& target) {
    auto* label = new QLabel(caption, panel);
    label->setObjectName(caption_name);
    addresses->addWidget(label, row, 0);
    // Both values go into one arg call, so a percent sequence such as %20 in the target is not
    // taken for a placeholder, as it could be with two chained calls. The visible text is escaped
    // because the label reads it as HTML.
    auto* address = new QLabel(QString("<a href=\"%1\" style=\"color: navy\">%2</a>").arg(target.toString(), text.toHtmlEscaped()), panel);
    address->setObjectName(name);
    // The font is read from version_, so link may be called only after the version label is made.
    address->setFont(version_->font());
    address->setCursor(Qt::PointingHandCursor);
    address->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // A desktop without a program for the address says so, naming it.
    connect(address, &QLabel::linkActivated, this,
            [](const QString& url) { gui::ShowWithDesktopOrSay(url.toStdString(), "The address"); });
    addresses->addWidget(address, row, 1);
  };
  link(0, "Label2", "Internet:", "Label4", kWebAddress, QUrl(kWebAddress));
  link(1, "Label3", "E-Mail:", "Label5", kMailAddress, QUrl(QString("mailto:") + kMailAddress));
  AddLabel(panel, inner, "Label1", gui::Binder::SuiteTextToQString(texts.report_kit));
  AddLabel(panel, inner, "Label6", gui::Binder::SuiteTextToQString(texts.report_kit_rights));

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OKButton");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
}

// The notice is not put back while this dialog lives; a newly built one shows it again.
void TAboutBox::ProgramIconDblClick() { rights_->setText(kAuthorCredit); }

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == icon_ && event->type() == QEvent::MouseButtonDblClick) {
    ProgramIconDblClick();
    // True ends the event here, so the label does not get the double-click; other events go on to
    // the base class.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace qv::app
