/*
 * Drives the report layer through whole jobs: open, define variables, start, render, end, close.
 * PrintChart and PreviewChart loop over fresh jobs; what carries over between passes is the
 * placeholder map, which ReadPrintVariables fills from the messages LLNotification gathered.
 * LLNotification is called back while the layer renders, so it relies on state set beforehand:
 * ReportJob names the open job for drawing, and CollectingKitMessages decides whether a message
 * text is kept or dropped.
 */
#include "chartwin/report/report_jobs.h"

#include <cctype>
#include <cstring>

namespace qv::chartwin {

namespace {

const char kTitleLayout[] = "KORAX Layout";
const char kTitlePrint[] = "Printing diagram...";
const char kTitlePreview[] = "KORAX - Preview";

// Compares length characters of a, starting at from, with the whole of b. Text of a beyond that
// range is ignored, so from 0 with the length of b makes it a prefix test.
bool EqualNoCase(const std::string& a, size_t from, size_t length, const char* b) {
  if (std::strlen(b) != length || a.size() < from + length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[from + i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

}  // namespace

PlaceholderKind PlaceholderKindOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  const std::string last = dot == std::string::npos ? name : name.substr(dot + 1);
  if (EqualNoCase(name, 0, 13, "KORAX.Marker.")) {
    return EqualNoCase(last, 0, last.size(), "Text") ? PlaceholderKind::Text : PlaceholderKind::Number;
  }
  // A plain prefix without a closing dot: KORAX.Info.Chart.Cursor.AllSignals gets a number
  // placeholder.
  if (EqualNoCase(name, 0, 16, "KORAX.Info.Chart")) return PlaceholderKind::Number;
  // Case matters here, unlike in the tests above: a last part nCount gives a number, Name or
  // ncount a text.
  if (last.size() >= 2 && last[0] == 'n' && last[1] >= 'A' && last[1] <= 'Z') return PlaceholderKind::Number;
  return PlaceholderKind::Text;
}

bool ReportJobs::OpenJob(int32_t* job) {
  const int32_t opened = kit_.JobOpen(kLanguage);
  if (opened == report::kNoJob || opened == report::kNoJobBusy) return false;
  *job = opened;
  ReportJob = opened;
  kit_.SetOption(opened, 100, 1);
  kit_.SetOption(opened, 4, 0);
  kit_.SetOption(opened, 31, 1);
  kit_.SetNotificationMessage(opened, report::kNotificationMessage);
  host_.DefinePrintVariables(opened);
  return true;
}

void ReportJobs::CloseJob(int32_t job) {
  kit_.JobClose(job);
  ReportJob = -1;
}

// Runs after OpenJob in each pass, because the new job knows none of the placeholders found
// earlier.
void ReportJobs::DefinePlaceholders(int32_t job, const PlaceholderMap& placeholders) {
  for (const auto& [name, kind] : placeholders) {
    if (kind == PlaceholderKind::Number) {
      kit_.DefineVariable(job, name, "0", report::kTypeNumber, 0);
    } else {
      kit_.DefineVariable(job, name, "", report::kTypeText, 0);
    }
  }
}

void ReportJobs::DesignLayout(const std::string& file) {
  if (!host_.HasChart()) return;
  int32_t job = -1;
  if (!OpenJob(&job)) return;
  kit_.DefineLayout(job, host_.Window(), kTitleLayout, report::kProjectChart, file);
  CloseJob(job);
}

void ReportJobs::PrintChart(const std::string& file) {
  if (!host_.HasChart()) return;
  PlaceholderMap placeholders;
  bool trial = true;
  int32_t job = -1;
  bool open = false;
  // A trial that finds unknown names leads to another trial; a clean one clears the flag, and the
  // next pass opens the job that is really printed. Names found in pass 0 and none in pass 1 leave
  // pass 2 for the print. If pass 1 still finds names, pass 2 is a trial as well and the method
  // ends without printing.
  for (int pass = 0; pass < 3; ++pass) {
    if (!OpenJob(&job)) return;
    DefinePlaceholders(job, placeholders);
    StartCollectingKitMessages();
    kit_.PrintWithBoxStart(job, 1, file, report::kPrintToPrinter, 0, host_.Window(), kTitlePrint);
    if (!trial) {
      open = true;
      break;
    }
    TrialPass = true;
    kit_.Print(job);
    TrialPass = false;
    if (!ReadPrintVariables(job, placeholders)) {
      // Shown now, because the next pass starts by clearing the list.
      ShowCollectedKitMessages();
      trial = false;
    }
    kit_.PrintAbort(job);
    kit_.PrintEnd(job, 0);
    CloseJob(job);
  }
  ShowCollectedKitMessages();
  if (!open) return;
  host_.PagesNeeded(file);
  // PagesReady is asked only after a confirmed dialog, since the || stops at a cancelled one.
  if (kit_.PrintOptionsDialog(job, host_.Window(), "") < 0 || !host_.PagesReady()) {
    kit_.PrintAbort(job);
    kit_.PrintEnd(job, 0);
    CloseJob(job);
    host_.PrintCancelled();
    return;
  }
  const int32_t destination = kit_.PrintGetOption(job, report::kOptionDestination);
  const int32_t printed = kit_.Print(job);
  kit_.PrintEnd(job, 0);
  if (printed == 0 && destination == report::kDestinationPreview) {
    kit_.PreviewDisplay(job, file, "", host_.Window());
    kit_.PreviewDeleteFiles(job, file, "");
  }
  CloseJob(job);
}

void ReportJobs::PreviewChart(const std::string& file) {
  if (!host_.HasChart()) return;
  PlaceholderMap placeholders;
  int32_t job = -1;
  bool open = false;
  int32_t printed = 0;
  // Unlike in PrintChart, the clean pass is itself the output, so its job stays open for
  // PreviewDisplay and even the last of the three passes can deliver the preview.
  for (int pass = 0; pass < 3; ++pass) {
    if (!OpenJob(&job)) return;
    DefinePlaceholders(job, placeholders);
    StartCollectingKitMessages();
    kit_.PrintWithBoxStart(job, 1, file, report::kPrintToPreview, 0, host_.Window(), kTitlePreview);
    printed = kit_.Print(job);
    if (!ReadPrintVariables(job, placeholders)) {
      open = true;
      break;
    }
    kit_.PrintAbort(job);
    kit_.PrintEnd(job, 0);
    CloseJob(job);
  }
  ShowCollectedKitMessages();
  if (!open) return;
  kit_.PrintEnd(job, 0);
  if (printed == 0) {
    kit_.PreviewDisplay(job, file, "", host_.Window());
    kit_.PreviewDeleteFiles(job, file, "");
  }
  CloseJob(job);
}

bool ReportJobs::ReadPrintVariables(int32_t job, PlaceholderMap& placeholders) {
  bool found = false;
  for (const std::string& text : KitMessages) {
    const size_t at = text.find("KORAX.");
    if (at == std::string::npos) continue;
    size_t end = at;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    const std::string name = text.substr(at, end - at);
    std::string contents;
    // A message may also mention a variable the job does know. Counting that as found would make
    // the callers run another pass without any new placeholder.
    if (kit_.GetVariableContents(job, name, &contents, 255) != report::kUnknownVariable) continue;
    found = true;
    placeholders[name] = PlaceholderKindOf(name);
  }
  return found;
}

void ReportJobs::StartCollectingKitMessages() {
  CollectingKitMessages = true;
  KitMessages.clear();
}

void ReportJobs::ShowCollectedKitMessages() {
  CollectingKitMessages = false;
  if (KitMessages.empty()) return;
  std::string text;
  for (const std::string& message : KitMessages) {
    if (!text.empty()) text += "\r\n";
    text += message;
  }
  KitMessages.clear();
  host_.ShowKitMessages(text);
}

void ReportJobs::LLNotification(int32_t code, ReportCallbackRecord& record) {
  if (!host_.HasChart()) return;
  if (record.size != report::kCallbackRecordSize) return;
  if (code == report::kCallbackDraw) {
    const auto* draw = static_cast<const ReportDrawRecord*>(record.parameter);
    if (draw == nullptr) return;
    if (draw->name == "KORAX.Chart") {
      host_.DrawChart(*draw, ReportJob);
    } else if (draw->name == "KORAX.OverviewChart") {
      host_.DrawOverviewChart(*draw);
    } else {
      // The fallback for every other drawing name, not just for KORAX.Legend.
      host_.DrawLegend(*draw);
    }
  } else if (code == report::kCallbackMessage) {
    if (CollectingKitMessages && record.parameter != nullptr) {
      // Copies the text, so the record's pointer need only hold during the call.
      KitMessages.emplace_back(static_cast<const char*>(record.parameter));
    }
  } else {
    record.reply = 0;
  }
}

}  // namespace qv::chartwin
