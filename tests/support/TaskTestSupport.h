// Recording fakes of the task's services: host, clock, stop wait, console
// keys, report builder and mailer (the telemetry link is the tests' one
// TFakeLink); and a temporary folder.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/ConsoleKey.h"
#include "platform/StopWait.h"
#include "support/FakeLink.h"
#include "task/ReportServices.h"
#include "task/TaskContext.h"
#include "task/TaskHost.h"

namespace nuv2xls::test {

// Sets the process time zone for the life of the object.
class TTimeZone {
 public:
  explicit TTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TTimeZone() {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuv2xls-task-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content = "x");

// The instant at which a local wall time is first read.
int64_t InstantOf(TDateTime wall);
TDateTime Wall(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);

class TSimulatedClock final : public TClock {
 public:
  int64_t NowUnixMs() override { return now; }
  int64_t now = 0;
};

// Each wait lets the simulated time pass (plus a wake-up latency) and is
// signalled once the time reaches endMs.
class TSimulatedStopWait final : public TStopWait {
 public:
  explicit TSimulatedStopWait(TSimulatedClock& clock) : clock_(clock) {}
  TWaitResult Wait(int64_t timeoutMs) override;
  int64_t endMs = INT64_MAX;
  int64_t latencyMs = 0;
  // The machine sleeps through wait number sleepAtWait (1 = the first) for sleepMs more.
  size_t sleepAtWait = 0;
  int64_t sleepMs = 0;
  std::vector<int64_t> timeouts;

 private:
  TSimulatedClock& clock_;
};

class TScriptedKeys final : public TConsoleKeySource {
 public:
  int ReadKey() override {
    ++reads;
    if (keyAtRead > 0 && reads == keyAtRead) return 'q';
    return 0;
  }
  int keyAtRead = 0;
  int reads = 0;
};

class TRecordingBuilder final : public TReportBuilderService {
 public:
  struct TCall {
    std::string ReportFile, TemplateFile;
    int Period;
    TDateTime ReportTime;
    int64_t AtMs;
  };
  explicit TRecordingBuilder(TSimulatedClock* clock = nullptr) : clock_(clock) {}
  std::string BuildReport(const std::string& reportFile, const std::string& templateFile, int periodMinutes,
                          TDateTime reportTime) override;
  void ResetEventLogView() override { ++resets; }
  void ReleaseEventLogView() override { ++releases; }
  std::vector<TCall> calls;
  std::string error;
  int64_t buildMs = 0;
  bool writeFiles = false;  // leave the report file where the schedule asked for it
  int resets = 0, releases = 0;

 private:
  TSimulatedClock* clock_;
};

class TRecordingMailer final : public TReportMailerService {
 public:
  std::string MailReport(const std::string& reportFile) override {
    mailed.push_back(reportFile);
    if (fail) throw std::runtime_error("Port is not a number");
    return "Отчет не требует отправки\r\n";
  }
  std::vector<std::string> mailed;
  bool fail = false;
};

class TRecordingHost final : public TTaskHost {
 public:
  class TStart final : public TStartEvent {
   public:
    explicit TStart(TRecordingHost& host) : host_(host) {}
    bool Signal() override {
      host_.log.push_back("start signalled");
      return host_.startSucceeds;
    }

   private:
    TRecordingHost& host_;
  };
  class TStop final : public TStopWait {
   public:
    explicit TStop(TRecordingHost& host) : host_(host) {}
    TWaitResult Wait(int64_t timeoutMs) override {
      host_.log.push_back("wait " + std::to_string(timeoutMs));
      return TWaitResult::Signalled;
    }

   private:
    TRecordingHost& host_;
  };

  int strac_AllocServer(TServerRegistration& registration, int processId, int reserved, const char* traceName,
                        const char* typeString) override;
  int strac_SetServerState(TServerRegistration& registration, int state) override;
  int pmhPmonLocalRegisterProcess(int count, char** vector, TStartEvent** startEvent, TStopWait** stopEvent) override;
  void d_printf(std::string_view message) override { Print("d", message); }
  void m_printf(std::string_view message) override { Print("m", message); }
  void e_printf(std::string_view message) override { Print("e", message); }
  void w_printf(std::string_view message) override { Print("w", message); }
  void f_printf(std::string_view message) override { Print("f", message); }

  // Only the running log's texts (d_printf, w_printf and f_printf), in order.
  std::vector<std::string> Lines() const;
  bool HasLine(const std::string& line) const;
  std::string Text() const;

  std::vector<std::string> log;  // every call, in order
  std::vector<std::string> messages;
  std::vector<int> states;
  std::vector<std::string> registeredArguments;
  int processId = 0;
  bool giveStart = true, giveStop = true, startSucceeds = true;
  TStopWait* stopOverride = nullptr;

 private:
  void Print(const char* channel, std::string_view message);
  TStart start_{*this};
  TStop stop_{*this};
};

// Points the context's services at the fakes.
void WireContext(TTaskContext& context, TRecordingHost& host, TTelemetryLink& link, TClock& clock,
                 TConsoleKeySource& keys, TReportBuilderService& builder, const std::string& home);

}  // namespace nuv2xls::test
