/*
 * Runs the design, print and preview commands of ReportJobs against a recording kit and compares
 * the calls they make, in order. FakeReportHost joins both ends: it defines the variables for a
 * job and hands the kit's notifications back to ReportJobs, so a message scripted for Print
 * travels the whole loop. The later tests call the placeholder rule, the message reader and the
 * notification handler directly. Job numbers in the expected lines tell the passes of one command
 * apart, as each pass opens its own job.
 */
#include "chartwin/report/report_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "chartwin/report/tests/report_fakes.h"

namespace qv::chartwin {
namespace {

using test::RecordingReportKit;

// Plays both the host and the window, and records what it is asked to draw or show instead of
// doing it.
class FakeReportHost : public ReportJobHost, public ReportWindow {
 public:
  // jobs receives *this while the host is still being built, before has_chart and the lists below
  // it are set, so its constructor must not use them.
  explicit FakeReportHost(RecordingReportKit& kit) : kit_(kit), jobs(kit, *this) {}
  bool HasChart() const override { return has_chart; }
  ReportWindow* Window() override { return this; }
  void DefinePrintVariables(int32_t job) override {
    // Logged before DefineVariableStart, the order that Opening expects.
    kit_.Log("DefinePrintVariables " + std::to_string(job));
    kit_.DefineVariableStart(job);
    // The one variable the host defines; other KORAX names count as unknown unless a placeholder
    // was added for them.
    kit_.DefineVariable(job, "KORAX.Chart", "", report::kTypeDrawing, 0);
  }
  void DrawChart(const ReportDrawRecord& record, int32_t job) override {
    drawn.push_back(record.name + " chart " + std::to_string(job));
  }
  void DrawOverviewChart(const ReportDrawRecord& record) override { drawn.push_back(record.name + " overview"); }
  void DrawLegend(const ReportDrawRecord& record) override { drawn.push_back(record.name + " legend"); }
  void ShowKitMessages(const std::string& text) override { shown.push_back(text); }
  void ReportNotification(uint32_t message, int32_t code, ReportCallbackRecord& record) override {
    // Print sends its messages to the window, and this passes them on to the jobs object, closing
    // the loop.
    if (message == report::kNotificationMessage) jobs.LLNotification(code, record);
  }

  RecordingReportKit& kit_;
  ReportJobs jobs;
  bool has_chart = true;
  std::vector<std::string> drawn;
  std::vector<std::string> shown;
};

// The calls that begin each job, from opening it to the start of its variables. The definitions
// themselves are absent because log_definitions is off.
std::vector<std::string> Opening(int job) {
  const std::string j = std::to_string(job);
  return {"JobOpen 1 -> " + j,   "SetOption " + j + " 100 1",          "SetOption " + j + " 4 0",
          "SetOption " + j + " 31 1", "SetNotificationMessage " + j + " 1124", "DefinePrintVariables " + j,
          "DefineVariableStart " + j};
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::string kLayout = "/data/default.lbl";
// Follows directly on "PrintWithBoxStart <job>", hence the leading blank: project, file, mode, box
// kind and title. Print and preview differ in mode and title.
const std::string kPrintBox = " 1 /data/default.lbl 2048 0 Printing diagram...";
const std::string kPreviewBox = " 1 /data/default.lbl 512 0 KORAX - Preview";

TEST(ReportJobs, DesignOpensAJobRunsTheDesignerAndClosesIt) {
  RecordingReportKit kit;
  FakeReportHost host(kit);
  host.jobs.DesignLayout(kLayout);
  EXPECT_EQ(kit.calls, Join({Opening(1), {"DefineLayout 1 KORAX Layout 2049 /data/default.lbl", "JobClose 1"}}));
  // -1 means that no job is open, and each command must leave it so.
  EXPECT_EQ(host.jobs.ReportJob, -1);
  EXPECT_FALSE(host.jobs.CollectingKitMessages);

  // Without a chart control nothing happens.
  RecordingReportKit idle;
  FakeReportHost no_chart(idle);
  // Set after construction and before the commands, which must return without opening a job.
  no_chart.has_chart = false;
  no_chart.jobs.DesignLayout(kLayout);
  no_chart.jobs.PrintChart(kLayout);
  no_chart.jobs.PreviewChart(kLayout);
  EXPECT_TRUE(idle.calls.empty());
}

TEST(ReportJobs, PrintRunsOneTrialThenTheFinalJobWithTheOptionsDialog) {
  RecordingReportKit kit;
  FakeReportHost host(kit);
  // No messages are scripted, so the first trial is clean. It is aborted and closed, and a second
  // job with the options dialog does the real printing.
  host.jobs.PrintChart(kLayout);
  EXPECT_EQ(kit.calls, Join({Opening(1),
                             {"PrintWithBoxStart 1" + kPrintBox, "Print 1", "PrintAbort 1", "PrintEnd 1 0", "JobClose 1"},
                             Opening(2),
                             {"PrintWithBoxStart 2" + kPrintBox, "PrintOptionsDialog 2", "PrintGetOption 2 13",
                              "Print 2", "PrintEnd 2 0", "JobClose 2"}}));
  EXPECT_TRUE(host.shown.empty());
}

TEST(ReportJobs, AnUnknownMarkerTextBecomesAnEmptyTextPlaceholderWithoutAMessageBox) {
  RecordingReportKit kit;
  kit.destination = report::kDestinationPreview;
  const std::string name = "KORAX.Marker.M1.v.Brake.Text";
  // The name stands amid other words, so it has to be picked out of the message. The empty second
  // entry makes the second trial clean.
  kit.pass_messages = {{"Unknown variable " + name + " in line 4"}, {}};
  FakeReportHost host(kit);
  host.jobs.PrintChart(kLayout);
  // The first trial finds the name, the second renders cleanly, the third job prints.
  EXPECT_EQ(std::count(kit.calls.begin(), kit.calls.end(), "GetVariableContents " + name), 1);
  ASSERT_TRUE(kit.variables[2].count(name));
  EXPECT_EQ(kit.variables[2][name].contents, "");
  EXPECT_EQ(kit.variables[2][name].type, report::kTypeText);
  EXPECT_EQ(kit.variables[3][name].type, report::kTypeText);  // every later job of the command has it
  // The placeholder follows the regular variables.
  EXPECT_EQ(kit.order[2].back(), name);
  EXPECT_TRUE(host.shown.empty());
  // With the preview as destination, the pages are displayed after PrintEnd and the preview files
  // deleted before the job closes.
  const std::vector<std::string> tail(kit.calls.end() - 7, kit.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"PrintOptionsDialog 3", "PrintGetOption 3 13", "Print 3", "PrintEnd 3 0",
                                            "PreviewDisplay 3 /data/default.lbl",
                                            "PreviewDeleteFiles 3 /data/default.lbl", "JobClose 3"}));
}

TEST(ReportJobs, ThreeTrialsWithUnknownNamesPrintNothingAndShowTheLastMessages) {
  RecordingReportKit kit;
  // Each pass reports a new name, so the placeholder added for the one before never yields a clean
  // trial.
  kit.pass_messages = {{"Unknown KORAX.A"}, {"Unknown KORAX.B"}, {"Unknown KORAX.C", "Syntax error"}};
  FakeReportHost host(kit);
  host.jobs.PrintChart(kLayout);
  EXPECT_EQ(std::count(kit.calls.begin(), kit.calls.end(), "JobClose 3"), 1);
  // Three jobs in all: after the third trial no job for the final print is opened.
  EXPECT_EQ(std::count_if(kit.calls.begin(), kit.calls.end(), [](const std::string& c) { return c.starts_with("JobOpen"); }),
            3);
  EXPECT_EQ(std::count(kit.calls.begin(), kit.calls.end(), "PrintOptionsDialog 3"), 0);
  // Messages of one pass are joined with CR LF; those of the first two passes are not shown.
  EXPECT_EQ(host.shown, std::vector<std::string>{"Unknown KORAX.C\r\nSyntax error"});
  EXPECT_EQ(kit.variables[3]["KORAX.B"].contents, "");  // a text by its name
  EXPECT_EQ(host.jobs.ReportJob, -1);
}

TEST(ReportJobs, PreviewShowsAThirdPassWithoutUnknownNames) {
  RecordingReportKit kit;
  // Two unknown names use up the first two passes. "Note" holds no KORAX name, so the third pass
  // counts as clean and its message is still shown.
  kit.pass_messages = {{"Unknown KORAX.Info.Chart.Cursor.Signal5"}, {"Unknown KORAX.Other.nCount"}, {"Note"}};
  FakeReportHost host(kit);
  host.jobs.PreviewChart(kLayout);
  // Number placeholders hold "0", text placeholders are empty.
  EXPECT_EQ(kit.variables[3]["KORAX.Info.Chart.Cursor.Signal5"].contents, "0");
  EXPECT_EQ(kit.variables[3]["KORAX.Other.nCount"].type, report::kTypeNumber);
  const std::vector<std::string> tail(kit.calls.end() - 6, kit.calls.end());
  // The third pass is itself what the preview shows, unlike printing, which opens a further job
  // after a clean trial.
  EXPECT_EQ(tail, (std::vector<std::string>{"PrintWithBoxStart 3" + kPreviewBox, "Print 3", "PrintEnd 3 0",
                                            "PreviewDisplay 3 /data/default.lbl",
                                            "PreviewDeleteFiles 3 /data/default.lbl", "JobClose 3"}));
  EXPECT_EQ(host.shown, std::vector<std::string>{"Note"});
}

TEST(ReportJobs, PreviewWithAFailedPageShowsNoPreview) {
  RecordingReportKit kit;
  // A negative result from Print: the job is still ended and closed, but PreviewDisplay must not
  // follow.
  kit.print_result = -1;
  FakeReportHost host(kit);
  host.jobs.PreviewChart(kLayout);
  EXPECT_EQ(kit.calls, Join({Opening(1), {"PrintWithBoxStart 1" + kPreviewBox, "Print 1", "PrintEnd 1 0", "JobClose 1"}}));
}

TEST(ReportJobs, CancelledOptionsDialogAbortsEndsAndClosesSilently) {
  RecordingReportKit kit;
  // Just the final job opens the dialog, so the trial with job 1 runs through first. After the
  // cancel, neither PrintGetOption nor Print is called on job 2.
  kit.options_result = -1;
  FakeReportHost host(kit);
  host.jobs.PrintChart(kLayout);
  const std::vector<std::string> tail(kit.calls.end() - 4, kit.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"PrintOptionsDialog 2", "PrintAbort 2", "PrintEnd 2 0", "JobClose 2"}));
  EXPECT_TRUE(host.shown.empty());
}

TEST(ReportJobs, AJobThatCannotBeOpenedEndsTheCommand) {
  for (int32_t failure : {report::kNoJob, report::kNoJobBusy}) {
    RecordingReportKit kit;
    // The trial gets job 7 and the final job gets the failure code. JobOpen must then be the last
    // call, since there is no job to set up, end or close.
    kit.open_results = {7, failure};
    FakeReportHost host(kit);
    host.jobs.PrintChart(kLayout);
    EXPECT_EQ(kit.calls.back(), "JobOpen 1 -> " + std::to_string(failure));
    EXPECT_EQ(std::count(kit.calls.begin(), kit.calls.end(), "JobClose 7"), 1);
    EXPECT_EQ(host.jobs.ReportJob, -1);
  }
}

TEST(ReportJobs, PlaceholderKinds) {
  // The ending ".Text" decides in any case, while other marker names are numbers.
  // "KORAX.Info.Chart" counts as a prefix even without a dot after it, as ChartX shows. Elsewhere
  // the last segment decides: nCount is a number, while name and a lone n are texts.
  const std::pair<const char*, PlaceholderKind> cases[] = {
      {"KORAX.Marker.M1.v.Brake.Text", PlaceholderKind::Text},
      {"korax.marker.M1.v.Brake.TEXT", PlaceholderKind::Text},
      {"KORAX.Marker.M1.v.Brake.Index", PlaceholderKind::Number},
      {"KORAX.Marker.M2.v.Brake.Data.speed", PlaceholderKind::Number},
      {"KORAX.Info.Chart.Cursor.Signal5", PlaceholderKind::Number},
      {"KORAX.Info.ChartX", PlaceholderKind::Number},
      {"KORAX.Info.File.Owner", PlaceholderKind::Text},
      {"KORAX.File.nCount", PlaceholderKind::Number},
      {"KORAX.File.name", PlaceholderKind::Text},
      {"KORAX.File.n", PlaceholderKind::Text},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(PlaceholderKindOf(name), kind) << name;
}

TEST(ReportJobs, ReadPrintVariablesTakesTheFirstKnownPrefixedNameOfEachMessage) {
  RecordingReportKit kit;
  FakeReportHost host(kit);
  kit.DefineVariable(5, "KORAX.Chart", "", report::kTypeDrawing, 0);
  // The first message yields KORAX.A.b_1: the comma ends the name, and KORAX.C after it is
  // ignored. The lower-case prefix does not match, KORAX.Chart is defined on job 5 and so not
  // unknown, and the last message repeats the first name.
  host.jobs.KitMessages = {"bad: KORAX.A.b_1, and KORAX.C", "korax.lower", "uses KORAX.Chart wrongly", "KORAX.A.b_1"};
  PlaceholderMap map;
  // Entered beforehand with the other kind, to show that reading the name again overwrites the
  // entry and still returns true.
  map["KORAX.A.b_1"] = PlaceholderKind::Number;
  EXPECT_TRUE(host.jobs.ReadPrintVariables(5, map));
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map["KORAX.A.b_1"], PlaceholderKind::Text);
  host.jobs.KitMessages = {"uses KORAX.Chart wrongly"};
  // False when the messages name nothing unknown, which is how a clean pass is told.
  EXPECT_FALSE(host.jobs.ReadPrintVariables(5, map));
}

TEST(ReportJobs, NotificationsDrawByNameCollectMessagesAndIgnoreWrongRecords) {
  RecordingReportKit kit;
  FakeReportHost host(kit);
  // Set by hand, as no command runs here; the chart drawing must receive this job number.
  host.jobs.ReportJob = 4;
  for (const char* name : {"KORAX.Chart", "KORAX.OverviewChart", "KORAX.Legend", "Other"}) {
    ReportDrawRecord draw;
    draw.name = name;
    ReportCallbackRecord record;
    record.parameter = &draw;
    // A value the handler would not produce by itself, so an untouched reply can be told from one
    // set to 0.
    record.reply = 9;
    host.jobs.LLNotification(report::kCallbackDraw, record);
    EXPECT_EQ(record.reply, 9);
  }
  // A name that is neither the chart nor the overview is drawn as the legend, "Other" included.
  EXPECT_EQ(host.drawn, (std::vector<std::string>{"KORAX.Chart chart 4", "KORAX.OverviewChart overview",
                                                  "KORAX.Legend legend", "Other legend"}));

  ReportDrawRecord draw{"KORAX.Chart"};
  ReportCallbackRecord wrong_size;
  // A record of unexpected size is ignored whatever the code, with nothing drawn and the reply
  // left alone.
  wrong_size.size = 12;
  wrong_size.parameter = &draw;
  wrong_size.reply = 9;
  host.jobs.LLNotification(report::kCallbackDraw, wrong_size);
  host.jobs.LLNotification(7, wrong_size);
  EXPECT_EQ(host.drawn.size(), 4u);
  EXPECT_EQ(wrong_size.reply, 9);

  ReportCallbackRecord other;
  other.reply = 9;
  host.jobs.LLNotification(7, other);
  // A well-formed record with an unhandled code is answered with 0.
  EXPECT_EQ(other.reply, 0);

  ReportCallbackRecord message;
  message.parameter = "first";
  // Messages that arrive before collecting starts are dropped, so just "second" is kept.
  host.jobs.LLNotification(report::kCallbackMessage, message);  // not collecting
  host.jobs.StartCollectingKitMessages();
  message.parameter = "second";
  host.jobs.LLNotification(report::kCallbackMessage, message);
  EXPECT_EQ(host.jobs.KitMessages, std::vector<std::string>{"second"});
  host.jobs.ShowCollectedKitMessages();
  EXPECT_EQ(host.shown, std::vector<std::string>{"second"});
  // Showing the messages also empties the list, so they do not turn up again with a later job.
  EXPECT_TRUE(host.jobs.KitMessages.empty());

  // Without a chart even a well-formed record is left unanswered, so the reply stays 9 where it
  // became 0 above.
  host.has_chart = false;
  host.jobs.LLNotification(7, other = {});
  other.reply = 9;
  host.jobs.LLNotification(7, other);
  EXPECT_EQ(other.reply, 9);
}

}  // namespace
}  // namespace qv::chartwin
