/*
 * Prints reports with Qt: it parses a text layout, fills the texts, tables and drawings from a
 * job's variables, and renders the pages to a printer, a PDF file, recorded pictures or the
 * designer's page. A job, addressed by its number, keeps the state between calls. Variables are
 * defined first, then PrintWithBoxStart, PrintOptionsDialog, Print and PreviewDisplay build on
 * what earlier calls stored in the job. All pages pass through RenderPage, which works in units of
 * 0.1 mm and calls the job's window back for drawings. Calls that return a code give -1 for an
 * unknown job.
 */
#include "chartwin/report/qt/report_kit_qt.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QVBoxLayout>
#include <cmath>

#include "gui/qt/binder.h"
#include "gui/qt/modal_display.h"
#include "model/ui/ui_services.h"
#include "platform/desktop_text.h"

namespace qv::chartwin {

namespace {

QString Q(const std::string& text) { return gui::Binder::SuiteTextToQString(text); }
std::string S(const QString& text) { return gui::Binder::SuiteTextFromQString(text); }
// File names are the system's own bytes, not texts of the suite.
QString FileQ(const std::string& file) { return gui::Binder::FileNameToQString(file); }
std::string FileS(const QString& file) { return gui::Binder::FileNameFromQString(file); }

// The reason is passed without a full stop, since the sentence adds one. The file name goes
// through DesktopName because it holds the system's bytes, not a text of the suite.
void SayPdfNotWritten(const std::string& file, const std::string& why) {
  CurrentUserInterface().MessageBox(
      "The PDF file \"" + TextFromDesktopName(DesktopName(file)) + "\" cannot be written: " + why + ".", "Print",
      MB_OK | MB_ICONERROR);
}

// A paper name not listed here gives A4. The margins are zero so that the page's origin is the
// corner of the paper.
QPageLayout PageLayoutOf(const ReportPage& page) {
  QPageSize::PageSizeId id = QPageSize::A4;
  if (page.paper == "A3") id = QPageSize::A3;
  if (page.paper == "A5") id = QPageSize::A5;
  if (page.paper == "Letter") id = QPageSize::Letter;
  return QPageLayout(QPageSize(id), page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                     QPageLayout::Millimeter);
}

// The page's size in 0.1 mm.
QSize PageSizeOf(const ReportPage& page) {
  // PaperSize gives the upright format, and landscape swaps its sides: A4 is 2100 by 2970 upright
  // and 2970 by 2100 across.
  const ReportBox paper = PaperSize(page.paper);
  return page.landscape ? QSize(paper.height, paper.width) : QSize(paper.width, paper.height);
}

// Null for a null window and for one that is not a Qt window; the dialogs then open without a
// parent.
QWidget* WidgetOf(ReportWindow* window) {
  auto* qt = dynamic_cast<QtReportWindow*>(window);
  return qt != nullptr ? qt->DialogParent() : nullptr;
}

}  // namespace

// What a job keeps from one call to the next. The map finds a variable by its name, while order
// keeps the sequence of definition for the designer's list; the two have to be changed together.
struct QtReportKit::Job {
  std::map<std::string, ReportValue> variables;
  std::vector<std::string> order;
  // Zero means that the window wants no notifications: messages are then not sent to it and
  // drawings stay blank.
  uint32_t message = 0;
  // Not owned; the window has to live as long as the job may still render or report.
  ReportWindow* window = nullptr;
  std::string file;
  int32_t mode = 0;
  std::string title;
  // Recorded pages (trial passes and the preview), with the resolution they were recorded at.
  std::vector<QPicture> pages;
  std::vector<ReportPage> page_formats;
  ReportLayout layout;  // of the last Print
  // The variables as the last Print found them: the preview renders its pages again from them, so
  // that a text placed before a drawing shows what it showed in the rendered page, not the values
  // the drawing set afterwards.
  std::map<std::string, ReportValue> printed_variables;
  PrintOptions options;
  // Made when the user picks the printer. A cancelled printer setup leaves it behind, so Print
  // asks for accepted options as well.
  std::unique_ptr<QPrinter> printer;
  // Messages of a render also go here while the designer shows its page.
  std::vector<std::string>* local_messages = nullptr;
};

// Constructor and destructor are defined here, where Job is a complete type, because deleting the
// jobs through their unique_ptr needs it.
QtReportKit::QtReportKit() = default;
QtReportKit::~QtReportKit() = default;

// The pointer stays good until JobClose erases the job; null for an unknown number.
QtReportKit::Job* QtReportKit::Find(int32_t job) {
  auto it = jobs_.find(job);
  return it == jobs_.end() ? nullptr : it->second.get();
}

int32_t QtReportKit::JobOpen(int32_t) {
  const int32_t id = next_job_++;
  jobs_[id] = std::make_unique<Job>();
  return id;
}

void QtReportKit::JobClose(int32_t job) { jobs_.erase(job); }

int32_t QtReportKit::SetOption(int32_t job, int32_t, int64_t) { return Find(job) != nullptr ? 0 : -1; }

int32_t QtReportKit::SetNotificationMessage(int32_t job, uint32_t message) {
  Job* j = Find(job);
  if (j == nullptr) return -1;
  j->message = message;
  return 0;
}

int32_t QtReportKit::DefineVariableStart(int32_t job) {
  Job* j = Find(job);
  if (j == nullptr) return -1;
  j->variables.clear();
  j->order.clear();
  return 0;
}

int32_t QtReportKit::DefineVariable(int32_t job, const std::string& name, const std::string& contents, uint32_t type,
                                    int32_t) {
  Job* j = Find(job);
  if (j == nullptr) return -1;
  // Defining a variable again replaces its value but keeps its first place in the order.
  if (j->variables.find(name) == j->variables.end()) j->order.push_back(name);
  j->variables[name] = {contents, type};
  return 0;
}

// The size counts as for a C buffer with room for the final zero: 10 gives at most 9 bytes, and 1
// or less gives an empty text. On an error the contents are left untouched.
int32_t QtReportKit::GetVariableContents(int32_t job, const std::string& name, std::string* contents, int32_t size) {
  Job* j = Find(job);
  if (j == nullptr) return -1;
  auto it = j->variables.find(name);
  if (it == j->variables.end()) return report::kUnknownVariable;
  *contents = it->second.contents.substr(0, size > 0 ? size_t(size - 1) : 0);
  return 0;
}

// The local list gets the text even when no window is notified. The record only points at the
// text, so the receiver has to copy it during the call if it wants to keep it.
void QtReportKit::Report(Job& job, const std::string& text) {
  if (job.local_messages != nullptr) job.local_messages->push_back(text);
  if (job.window == nullptr || job.message == 0) return;
  ReportCallbackRecord record;
  record.parameter = text.c_str();
  job.window->ReportNotification(job.message, report::kCallbackMessage, record);
}

// A missing default.lbl is no error, but any other file that cannot be opened is reported and
// fails the call.
bool QtReportKit::LoadLayout(Job& job, ReportLayout* layout) {
  QFile file(FileQ(job.file));
  std::vector<std::string> messages;
  if (!file.exists() && QFileInfo(file).fileName() == QStringLiteral("default.lbl")) {
    // No standard layout yet (a new installation): reports use the layout the designer starts with.
    *layout = ParseReportLayout(DefaultReportLayoutText(), &messages);
    return true;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    Report(job, "Cannot read the layout file \"" + TextFromDesktopName(DesktopName(job.file)) +
                    "\": " + S(file.errorString()));
    return false;
  }
  *layout = ParseReportLayout(file.readAll().toStdString(), &messages);
  // The parser's messages are reported but do not stop the job.
  for (const std::string& message : messages) Report(job, message);
  return true;
}

// Needs no job, so a caller can learn the size of a drawing before printing. The fallback for
// default.lbl has to stay the same as in LoadLayout, or the boxes would not match the pages
// printed. Parser messages are dropped here, and a file that cannot be read raises none.
std::vector<ReportBox> QtReportKit::DrawingBoxes(const std::string& file_name, const std::string& name) {
  QFile file(FileQ(file_name));
  std::vector<std::string> messages;
  ReportLayout layout;
  if (!file.exists() && QFileInfo(file).fileName() == QStringLiteral("default.lbl")) {
    layout = ParseReportLayout(DefaultReportLayoutText(), &messages);
  } else if (file.open(QIODevice::ReadOnly)) {
    layout = ParseReportLayout(file.readAll().toStdString(), &messages);
  }
  std::vector<ReportBox> boxes;
  for (const ReportPage& page : layout.pages) {
    for (const ReportItem& item : page.items) {
      if (item.kind == ReportItem::Kind::Drawing && item.text == name) boxes.push_back(item.box);
    }
  }
  return boxes;
}

void QtReportKit::RenderPage(int32_t job_id, const ReportLayout& layout, size_t page_index, QPainter& painter,
                             double dpi) {
  Job* job = Find(job_id);
  if (job == nullptr || page_index >= layout.pages.size()) return;
  const ReportPage& page = layout.pages[page_index];
  painter.save();
  // An inch has 254 units of 0.1 mm, so this scale lets everything below use layout units: at 600
  // dpi a box 254 wide covers 600 dots.
  painter.scale(dpi / 254.0, dpi / 254.0);
  QtReportCanvas canvas(painter);
  // Asks the job's variables anew for each text, so a value that the window changes while drawing
  // shows in the items after that drawing.
  auto lookup = [job](const std::string& name) -> std::optional<ReportValue> {
    auto it = job->variables.find(name);
    if (it == job->variables.end()) return std::nullopt;
    return it->second;
  };
  auto expand = [&](const std::string& text, int line) {
    std::vector<std::string> unknown;
    const std::string result = ExpandReportText(text, lookup, &unknown);
    for (const std::string& name : unknown) {
      Report(*job, "Unknown variable " + name + " (layout line " + std::to_string(line) + ")");
    }
    // The document's name in a page's texts reads as spelled, as everywhere.
    return Q(result);
  };
  auto font_of = [](const ReportFont& f) {
    QFont font("Arial");
    // The size is in layout units, because the painter is scaled: 10 points are 10 * 254 / 72 =
    // 35.3, rounded to 35 units or 3.5 mm. At least 1 is kept, since Qt does not accept a pixel
    // size of 0.
    font.setPixelSize(std::max(1, int(std::lround(f.points * 254.0 / 72.0))));
    font.setBold(f.bold);
    font.setItalic(f.italic);
    return font;
  };
  for (const ReportItem& item : page.items) {
    const QRect box(item.box.left, item.box.top, item.box.width, item.box.height);
    // Set again for each item, so that no item depends on what the one before it left in the
    // painter. The pen is 0.2 mm wide.
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::NoBrush);
    switch (item.kind) {
      case ReportItem::Kind::Text:
        painter.setFont(font_of(item.font));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, expand(item.text, item.line));
        break;
      case ReportItem::Kind::Frame:
        painter.drawRect(box);
        break;
      case ReportItem::Kind::Drawing: {
        auto it = job->variables.find(item.text);
        if (it == job->variables.end()) {
          Report(*job, "Unknown variable " + item.text + " (layout line " + std::to_string(item.line) + ")");
          break;
        }
        if (it->second.type != report::kTypeDrawing) {
          Report(*job, "Variable " + item.text + " is no drawing (layout line " + std::to_string(item.line) + ")");
          break;
        }
        // Without a window to call, the drawing's place stays blank and no message is given.
        if (job->window == nullptr || job->message == 0) break;
        // The far edges are computed from the width and height because QRect::right() and bottom()
        // give one less.
        ReportDrawRecord draw{item.text, &canvas, box.left(), box.top(), box.left() + box.width(),
                              box.top() + box.height()};
        ReportCallbackRecord record;
        record.parameter = &draw;
        // The window draws with the page's own painter through the canvas, so its changes to the
        // state are bracketed here. The record and the drawing data live on the stack and are good
        // only during the call.
        painter.save();
        job->window->ReportNotification(job->message, report::kCallbackDraw, record);
        painter.restore();
        break;
      }
      case ReportItem::Kind::Table: {
        painter.setFont(font_of(item.font));
        int y = box.top();
        // The box's height is that of one row, so a table with 4 rows reaches down four times that
        // height.
        for (const auto& row : item.rows) {
          // Columns are counted for each row, so rows of different length divide the width
          // differently. An empty row still draws one empty cell across the whole box.
          const int columns = std::max<int>(1, int(row.size()));
          // Whole units only: a box 1000 wide with 3 columns gets 333 for each and leaves 1 unit
          // free at the right.
          const int width = box.width() / columns;
          for (int c = 0; c < columns; ++c) {
            const QRect cell(box.left() + c * width, y, width, box.height());
            painter.drawRect(cell);
            const QString text = c < int(row.size()) ? expand(row[c], item.line) : QString();
            // The text keeps 1 mm from the cell's sides and 0.5 mm from its top and bottom.
            painter.drawText(cell.adjusted(10, 5, -10, -5), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
          }
          y += box.height();
        }
        break;
      }
    }
  }
  painter.restore();
}

// Renders all pages in one pass. The layout has to hold at least one page, since the first one
// sets up the device.
void QtReportKit::RenderTo(Job& job, const ReportLayout& layout, QPagedPaintDevice* device) {
  // RenderPage takes the job's number, so it is looked up from the job itself; with -1 it would
  // draw nothing.
  const int32_t id = [&] {
    for (const auto& [key, value] : jobs_) {
      if (value.get() == &job) return key;
    }
    return -1;
  }();
  // The first page's format has to be set before the painter starts on the device. For later pages
  // it is set ahead of newPage, so that it holds for the page just begun.
  device->setPageLayout(PageLayoutOf(layout.pages.front()));
  QPainter painter(device);
  for (size_t p = 0; p < layout.pages.size(); ++p) {
    if (p > 0) {
      device->setPageLayout(PageLayoutOf(layout.pages[p]));
      device->newPage();
    }
    RenderPage(id, layout, p, painter, device->logicalDpiX());
  }
}

// Lets the user edit the layout file. One that cannot be opened starts the designer with the
// default text, and cancelling returns 0 without writing anything.
int32_t QtReportKit::DefineLayout(int32_t job_id, ReportWindow* window, const std::string& title, uint32_t,
                                  const std::string& file) {
  Job* job = Find(job_id);
  if (job == nullptr) return -1;
  job->window = window;
  job->file = file;
  std::string text = DefaultReportLayoutText();
  QFile existing(FileQ(file));
  if (existing.open(QIODevice::ReadOnly)) text = existing.readAll().toStdString();
  if (!RunDesigner(*job, text, WidgetOf(window), title)) return 0;
  QDir().mkpath(QFileInfo(FileQ(file)).absolutePath());
  // QSaveFile writes beside the target and replaces it only on commit, so a failed write leaves
  // the former layout in place. Comparing the written size catches a short write.
  QSaveFile out(FileQ(file));
  if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray::fromStdString(text)) != qint64(text.size()) ||
      !out.commit()) {
    Report(*job,
           "Cannot write the layout file \"" + TextFromDesktopName(DesktopName(file)) + "\": " + S(out.errorString()));
    return -1;
  }
  return 0;
}

// The text goes in as the starting point and is changed only when the user saves and the call
// returns true.
bool QtReportKit::RunDesigner(Job& job, std::string& text, QWidget* parent, const std::string& title) {
  QDialog dialog(parent);
  dialog.setObjectName("ReportDesigner");
  dialog.setWindowTitle(Q(title));
  dialog.resize(1100, 700);
  auto* layout = new QVBoxLayout(&dialog);
  auto* splitter = new QSplitter(&dialog);
  auto* editor = new QPlainTextEdit(splitter);
  editor->setObjectName("LayoutText");
  editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  editor->setPlainText(Q(text));
  editor->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* side = new QWidget(splitter);
  auto* side_layout = new QVBoxLayout(side);
  side_layout->setContentsMargins(0, 0, 0, 0);
  side_layout->addWidget(new QLabel("Variables (double-click inserts):", side));
  auto* variables = new QListWidget(side);
  variables->setObjectName("Variables");
  for (const std::string& name : job.order) variables->addItem(Q(name));
  side_layout->addWidget(variables, 1);
  auto* page = new QLabel(side);
  page->setObjectName("PagePicture");
  page->setMinimumSize(420, 300);
  page->setAlignment(Qt::AlignCenter);
  side_layout->addWidget(page, 2);
  auto* messages = new QLabel(side);
  messages->setObjectName("LayoutMessages");
  messages->setWordWrap(true);
  side_layout->addWidget(messages);
  splitter->addWidget(editor);
  splitter->addWidget(side);
  splitter->setStretchFactor(0, 1);
  layout->addWidget(splitter, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
  QPushButton* show = buttons->addButton("Show &page", QDialogButtonBox::ActionRole);
  show->setObjectName("ShowPageButton");
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(variables, &QListWidget::itemDoubleClicked, editor,
                   [editor](QListWidgetItem* item) { editor->insertPlainText("{" + item->text() + "}"); });
  const int32_t id = [&] {
    for (const auto& [key, value] : jobs_) {
      if (value.get() == &job) return key;
    }
    return -1;
  }();
  // Shows the first page of the text as it stands in the editor, saved or not, and lists the
  // messages of parsing and rendering together below it.
  auto render = [&, id] {
    std::vector<std::string> found;
    const ReportLayout parsed = ParseReportLayout(S(editor->toPlainText()), &found);
    const QSize size = PageSizeOf(parsed.pages.front());
    // For upright A4, 2100 units are 8.27 inches, so this gives about 48.4 dpi and an image of
    // about 400 by 565 pixels.
    const double dpi = 400.0 / (size.width() / 254.0);  // about 400 pixels wide
    QImage image(int(size.width() * dpi / 254.0), int(size.height() * dpi / 254.0), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      // The painter has a scope of its own, because it has to finish before the image is turned
      // into a pixmap.
      QPainter painter(&image);
      // Points at a local list, so it has to be reset before this function returns.
      job.local_messages = &found;
      RenderPage(id, parsed, 0, painter, dpi);
      job.local_messages = nullptr;
    }
    page->setPixmap(QPixmap::fromImage(image));
    std::string joined;
    for (const std::string& m : found) joined += (joined.empty() ? "" : "\n") + m;
    messages->setText(Q(joined));
  };
  QObject::connect(show, &QPushButton::clicked, &dialog, render);
  render();
  // Lets RedrawShownPages reach the open dialog. The function refers to local variables, so it has
  // to be cleared as soon as the dialog closes.
  redraw_shown_ = render;
  const int answer = gui::ExecModal(dialog);
  redraw_shown_ = nullptr;
  if (answer != QDialog::Accepted) return false;
  text = S(editor->toPlainText());
  return true;
}

// Starts a run afresh but keeps the variables. With the options reset, Print records pictures
// until PrintOptionsDialog has been accepted, which is how trial passes work.
int32_t QtReportKit::PrintWithBoxStart(int32_t job_id, uint32_t, const std::string& file, int32_t mode, int32_t,
                                       ReportWindow* window, const std::string& title) {
  Job* job = Find(job_id);
  if (job == nullptr) return -1;
  job->file = file;
  job->mode = mode;
  job->window = window;
  job->title = title;
  job->pages.clear();
  job->options = {};
  return 0;
}

QtReportKit::PrintOptions QtReportKit::RunOptionsDialog(QWidget* parent) {
  PrintOptions options;
  QDialog dialog(parent);
  dialog.setObjectName("PrintOptions");
  dialog.setWindowTitle("Print");
  auto* form = new QFormLayout(&dialog);
  auto* destination = new QComboBox(&dialog);
  destination->setObjectName("Destination");
  // The index of the entry is stored as the destination and compared with the report::kDestination
  // constants, so the order of the entries has to match them.
  destination->addItems({"Printer", "PDF file", "Preview"});
  form->addRow("&Destination:", destination);
  auto* file_row = new QWidget(&dialog);
  auto* file_layout = new QHBoxLayout(file_row);
  file_layout->setContentsMargins(0, 0, 0, 0);
  auto* file = new QLineEdit(file_row);
  file->setObjectName("PdfFile");
  auto* browse = new QPushButton("&Browse...", file_row);
  file_layout->addWidget(file, 1);
  file_layout->addWidget(browse);
  // The label's letter goes to the file's field, not to the row around it, which takes no focus.
  auto* file_label = new QLabel("PDF &file:", &dialog);
  file_label->setBuddy(file);
  form->addRow(file_label, file_row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  // Keeps OK disabled while a PDF is wanted and its name is empty or blank; runs once before the
  // dialog shows, so that the first state is right too.
  auto update = [=] {
    const bool pdf = destination->currentIndex() == 1;
    file_row->setEnabled(pdf);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!pdf || !file->text().trimmed().isEmpty());
  };
  QObject::connect(destination, &QComboBox::currentIndexChanged, &dialog, update);
  QObject::connect(file, &QLineEdit::textChanged, &dialog, update);
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialog, file] {
    QFileDialog save(&dialog, "Save as PDF", file->text(), "PDF files (*.pdf)");
    save.setAcceptMode(QFileDialog::AcceptSave);
    if (gui::ExecModal(save) != QDialog::Accepted || save.selectedFiles().isEmpty()) return;
    const QString chosen = save.selectedFiles().front();
    // "report" becomes "report.pdf", while "REPORT.PDF" stays as chosen.
    if (!chosen.isEmpty()) file->setText(chosen.endsWith(".pdf", Qt::CaseInsensitive) ? chosen : chosen + ".pdf");
  });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  update();
  if (gui::ExecModal(dialog) != QDialog::Accepted) return options;
  options.accepted = true;
  options.destination = destination->currentIndex();
  options.pdf_file = FileS(file->text().trimmed());
  return options;
}

// Cancelling either dialog returns -1, just as an unknown job does.
int32_t QtReportKit::PrintOptionsDialog(int32_t job_id, ReportWindow* window, const std::string&) {
  Job* job = Find(job_id);
  if (job == nullptr) return -1;
  QWidget* parent = WidgetOf(window);
  job->options = RunOptionsDialog(parent);
  if (!job->options.accepted) return -1;
  if (job->options.destination == report::kDestinationPrinter) {
    job->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Puts the origin at the paper's corner instead of the printable area, to agree with the zero
    // margins of PageLayoutOf.
    job->printer->setFullPage(true);
    QPrintDialog setup(job->printer.get(), parent);
    if (gui::ExecModal(setup) != QDialog::Accepted) {
      // Without this, Print would take the printer as chosen although its setup was cancelled.
      job->options.accepted = false;
      return -1;
    }
  }
  return 0;
}

int32_t QtReportKit::PrintGetOption(int32_t job_id, int32_t option) {
  Job* job = Find(job_id);
  if (job == nullptr || option != report::kOptionDestination) return -1;
  return job->options.destination;
}

// Reads the layout file again at each call, then goes by the accepted options to a PDF file or the
// printer. In the other cases, trial passes and the preview, it records the pages as pictures.
int32_t QtReportKit::Print(int32_t job_id) {
  Job* job = Find(job_id);
  if (job == nullptr) return -1;
  ReportLayout layout;
  if (!LoadLayout(*job, &layout)) return -1;
  job->pages.clear();
  job->page_formats = layout.pages;
  job->layout = layout;
  job->printed_variables = job->variables;
  if (job->options.accepted && job->options.destination == report::kDestinationFile) {
    // The kit tells itself when the file cannot be written (a folder that is not there, a file or
    // folder the user may not write, a full disk): the program says nothing of its own about reports.
    const QString path = FileQ(job->options.pdf_file);
    // Asked before the probe, because opening to append creates a missing file. Only a file that
    // was not there before may be removed after a failure.
    const bool existed = QFileInfo::exists(path);
    {
      // Opened to append, an existing file keeps what it holds until the writer replaces it.
      QFile probe(path);
      if (!probe.open(QIODevice::Append)) {
        SayPdfNotWritten(job->options.pdf_file, S(probe.errorString()));
        return -1;
      }
    }
    QPdfWriter writer(path);
    // The file's title names the document printed (the job's title is the progress box's caption).
    const auto document = job->variables.find("KORAX.Info.File.LongName");
    const bool named = document != job->variables.end() && !document->second.contents.empty();
    const QString title = Q(named ? document->second.contents : job->title);
    // A document's long name is cut to the file name without its folders; the job's title is used
    // whole.
    writer.setTitle(named ? QFileInfo(title).fileName() : title);
    writer.setResolution(600);
    RenderTo(*job, layout, &writer);
    // RenderTo has ended its painter by now, so the size on disk is final, and an empty file
    // counts as a failure.
    if (QFileInfo(path).size() > 0) return 0;
    if (!existed) QFile::remove(path);
    SayPdfNotWritten(job->options.pdf_file, "nothing could be written into it");
    return -1;
  }
  if (job->options.accepted && job->options.destination == report::kDestinationPrinter && job->printer) {
    RenderTo(*job, layout, job->printer.get());
    return job->printer->printerState() == QPrinter::Error ? -1 : 0;
  }
  // Trial passes and the preview: pictures at 254 dpi, one logical unit per 0.1 mm.
  for (size_t p = 0; p < layout.pages.size(); ++p) {
    QPicture picture;
    const QSize size = PageSizeOf(layout.pages[p]);
    // The size in 0.1 mm is converted to the picture's own resolution, the same one RenderPage is
    // given, so that page and bounding rectangle agree.
    picture.setBoundingRect(QRect(QPoint(0, 0), size * (picture.logicalDpiX() / 254.0)));
    QPainter painter(&picture);
    RenderPage(job_id, layout, p, painter, picture.logicalDpiX());
    // The recording has to be finished before the picture is stored.
    painter.end();
    job->pages.push_back(picture);
  }
  return job->pages.empty() ? -1 : 0;
}

int32_t QtReportKit::PrintAbort(int32_t job_id) {
  Job* job = Find(job_id);
  if (job == nullptr) return -1;
  job->pages.clear();
  return 0;
}

// Print completes its output within its own call, so nothing is left to finish but the check of
// the job's number.
int32_t QtReportKit::PrintEnd(int32_t job_id, int32_t) { return Find(job_id) != nullptr ? 0 : -1; }

// Needs a Print that recorded pages; after a run to a printer or a PDF file there are none, and
// the call returns -1.
int32_t QtReportKit::PreviewDisplay(int32_t job_id, const std::string&, const std::string&, ReportWindow* window) {
  Job* job = Find(job_id);
  if (job == nullptr || job->pages.empty()) return -1;
  QPrinter printer(QPrinter::HighResolution);
  printer.setFullPage(true);
  printer.setPageLayout(PageLayoutOf(job->page_formats.front()));
  QPrintPreviewDialog preview(&printer, WidgetOf(window));
  preview.setObjectName("ReportPreview");
  preview.setWindowTitle(Q(job->title));
  preview.resize(900, 700);
  // The preview draws the pages again, straight into its own printer, from the variables the pages
  // were rendered with: the job is still open, so the window draws its objects as it did for the
  // recorded pages.
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [this, job](QPrinter* target) {
    job->variables = job->printed_variables;
    RenderTo(*job, job->layout, target);
  });
  // updatePreview asks for painting again, so a redraw runs through the function connected above.
  // It refers to the local dialog and is cleared once that closes.
  redraw_shown_ = [&preview] { preview.findChild<QPrintPreviewWidget*>()->updatePreview(); };
  gui::ExecModal(preview);
  redraw_shown_ = nullptr;
  return 0;
}

// Does nothing unless the designer or the preview is open, as only these set the function, each
// for the time its dialog runs.
void QtReportKit::RedrawShownPages() {
  if (redraw_shown_) redraw_shown_();
}

// The pages live in memory and not in files, so dropping them is all the cleaning up.
// PreviewDisplay then returns -1 until Print has recorded pages again.
int32_t QtReportKit::PreviewDeleteFiles(int32_t job_id, const std::string&, const std::string&) {
  Job* job = Find(job_id);
  if (job == nullptr) return -1;
  job->pages.clear();
  return 0;
}

}  // namespace qv::chartwin
