// Test support: a report layer that records every call as one line of text and keeps the variables
// each job defines. While Print runs it reports the scripted messages of that pass to the window, the
// way the real layer reports names a layout uses but no job defined.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "chartwin/report/report_kit.h"

namespace qv::chartwin::test {

// Calls from different jobs share one list, so a test can compare the order across a whole
// command. Definitions are kept apart per job and outlive JobClose, which lets a test look at them
// once the command has ended. Methods without a scripted result return 0.
class RecordingReportKit : public ReportKit {
 public:
  struct Variable {
    std::string contents;
    uint32_t type = 0;
  };

  int32_t JobOpen(int32_t language) override {
    // The counter advances even when a scripted number replaces it: with open_results {7} the jobs
    // are 7, 2, 3.
    int32_t job = next_job_++;
    if (!open_results.empty()) {
      job = open_results.front();
      open_results.pop_front();
    }
    Log("JobOpen " + std::to_string(language) + " -> " + std::to_string(job));
    return job;
  }
  void JobClose(int32_t job) override { Log("JobClose " + std::to_string(job)); }
  int32_t SetOption(int32_t job, int32_t option, int64_t value) override {
    Log("SetOption " + std::to_string(job) + " " + std::to_string(option) + " " + std::to_string(value));
    return 0;
  }
  int32_t SetNotificationMessage(int32_t job, uint32_t message) override {
    Log("SetNotificationMessage " + std::to_string(job) + " " + std::to_string(message));
    return 0;
  }
  int32_t DefineVariableStart(int32_t job) override {
    // Clears this job's set alone; what earlier jobs defined stays for the test to check.
    variables[job].clear();
    order[job].clear();
    Log("DefineVariableStart " + std::to_string(job));
    return 0;
  }
  int32_t DefineVariable(int32_t job, const std::string& name, const std::string& contents, uint32_t type,
                         int32_t) override {
    // Defining a name again replaces its contents here but adds a second entry to order, so order
    // shows each definition as it came.
    variables[job][name] = {contents, type};
    order[job].push_back(name);
    if (log_definitions) Log("Define " + name + "=" + contents);
    return 0;
  }
  int32_t GetVariableContents(int32_t job, const std::string& name, std::string* contents, int32_t) override {
    Log("GetVariableContents " + name);
    auto it = variables[job].find(name);
    // An unknown name leaves the caller's string as it was; the result code alone reports it.
    if (it == variables[job].end()) return report::kUnknownVariable;
    *contents = it->second.contents;
    return 0;
  }
  int32_t DefineLayout(int32_t job, ReportWindow* window, const std::string& title, uint32_t project,
                       const std::string& file) override {
    // Print has no window parameter, so the window is remembered here and in PrintWithBoxStart.
    window_ = window;
    Log("DefineLayout " + std::to_string(job) + " " + title + " " + std::to_string(project) + " " + file);
    return 0;
  }
  int32_t PrintWithBoxStart(int32_t job, uint32_t project, const std::string& file, int32_t mode, int32_t box,
                            ReportWindow* window, const std::string& title) override {
    window_ = window;
    Log("PrintWithBoxStart " + std::to_string(job) + " " + std::to_string(project) + " " + file + " " +
        std::to_string(mode) + " " + std::to_string(box) + " " + title);
    return 0;
  }
  int32_t PrintOptionsDialog(int32_t job, ReportWindow*, const std::string&) override {
    Log("PrintOptionsDialog " + std::to_string(job));
    return options_result;
  }
  // Returns the destination whichever option is asked for; the log shows which one it was.
  int32_t PrintGetOption(int32_t job, int32_t option) override {
    Log("PrintGetOption " + std::to_string(job) + " " + std::to_string(option));
    return destination;
  }
  // Takes one entry of pass_messages per call, so once the script is used up a pass reports
  // nothing. A scripted message needs a window, so PrintWithBoxStart or DefineLayout must have run
  // before.
  int32_t Print(int32_t job) override {
    Log("Print " + std::to_string(job));
    std::vector<std::string> messages;
    if (!pass_messages.empty()) {
      // Copied before pop_front destroys the entry, as the callbacks below still point into these
      // strings.
      messages = pass_messages.front();
      pass_messages.pop_front();
    }
    for (const std::string& text : messages) {
      ReportCallbackRecord record;
      // The pointer belongs to the local list, so a receiver that keeps the message must copy it.
      record.parameter = text.c_str();
      window_->ReportNotification(report::kNotificationMessage, report::kCallbackMessage, record);
    }
    return print_result;
  }
  int32_t PrintAbort(int32_t job) override {
    Log("PrintAbort " + std::to_string(job));
    return 0;
  }
  int32_t PrintEnd(int32_t job, int32_t pages) override {
    Log("PrintEnd " + std::to_string(job) + " " + std::to_string(pages));
    return 0;
  }
  int32_t PreviewDisplay(int32_t job, const std::string& file, const std::string&, ReportWindow*) override {
    Log("PreviewDisplay " + std::to_string(job) + " " + file);
    return 0;
  }
  int32_t PreviewDeleteFiles(int32_t job, const std::string& file, const std::string&) override {
    Log("PreviewDeleteFiles " + std::to_string(job) + " " + file);
    return 0;
  }

  // Public so that a fake host can put its own lines into the same sequence.
  void Log(std::string line) { calls.push_back(std::move(line)); }

  std::vector<std::string> calls;
  std::map<int32_t, std::map<std::string, Variable>> variables;
  std::map<int32_t, std::vector<std::string>> order;
  std::deque<int32_t> open_results;                  // scripted JobOpen results, then 1, 2, 3 ...
  std::deque<std::vector<std::string>> pass_messages;  // the messages of each Print call in turn
  int32_t options_result = 0;
  int32_t destination = report::kDestinationPrinter;
  int32_t print_result = 0;
  // Off by default, so that tests comparing the full call list need not spell out each variable.
  bool log_definitions = false;

 private:
  int32_t next_job_ = 1;
  // Not owned; the window of the latest layout or print start.
  ReportWindow* window_ = nullptr;
};

}  // namespace qv::chartwin::test
