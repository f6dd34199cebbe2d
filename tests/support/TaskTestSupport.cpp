/*
 * Moves a schedule through simulated time and leaves a record to compare. A stop wait and a
 * builder given the same TSimulatedClock both push it forward, so hours pass without real delay.
 * The host appends registration calls, states and printed texts to one log in call order.
 * WireContext hooks the fakes into a context before the task runs.
 */
#include "support/TaskTestSupport.h"

#include <fstream>
#include <stdexcept>

namespace nuv2xls::test {

// The folder must exist already: a stream that fails to open throws nothing here and leaves no
// file.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

int64_t InstantOf(TDateTime wall) { return FirstInstantReaching(wall, -int64_t{1} << 50); }

TDateTime Wall(int year, int month, int day, int hour, int minute, int second, int msec) {
  return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, msec);
}

TWaitResult TSimulatedStopWait::Wait(int64_t timeoutMs) {
  timeouts.push_back(timeoutMs);
  // A wait that would reach endMs stops exactly there, without latency: from 0, with endMs 20000
  // and waits of 10000, the first times out and the second is signalled.
  if (clock_.now + timeoutMs >= endMs) {
    clock_.now = endMs;
    return TWaitResult::Signalled;
  }
  clock_.now += timeoutMs + latencyMs;
  // This timeout was pushed above, so the size is the wait's number from 1, and the default 0
  // matches none.
  if (timeouts.size() == sleepAtWait) clock_.now += sleepMs;
  return TWaitResult::TimedOut;
}

std::string TRecordingBuilder::BuildReport(const std::string& reportFile, const std::string& templateFile,
                                           int periodMinutes, TDateTime reportTime) {
  // Recorded before buildMs is added, so AtMs is the build's start.
  calls.push_back({reportFile, templateFile, periodMinutes, reportTime, clock_ ? clock_->now : 0});
  if (clock_) clock_->now += buildMs;
  if (writeFiles && error.empty()) WriteFile(reportFile);
  return error;
}

int TRecordingHost::strac_AllocServer(TServerRegistration& registration, int pid, int reserved, const char* traceName,
                                      const char* typeString) {
  processId = pid;
  registration.ProcessId = pid;
  log.push_back("alloc " + std::to_string(reserved) + " " + traceName + " " + typeString);
  return 1;
}

int TRecordingHost::strac_SetServerState(TServerRegistration&, int state) {
  states.push_back(state);
  log.push_back("state " + std::to_string(state));
  return 1;
}

// The arguments are copied because the caller's array may be gone when a test reads them.
// stopOverride counts only while giveStop is true.
int TRecordingHost::pmhPmonLocalRegisterProcess(int count, char** vector, TStartEvent** startEvent,
                                                TStopWait** stopEvent) {
  registeredArguments.assign(vector, vector + count);
  log.push_back("register " + std::to_string(count));
  *startEvent = giveStart ? &start_ : nullptr;
  *stopEvent = giveStop ? (stopOverride ? stopOverride : &stop_) : nullptr;
  return 1;
}

void TRecordingHost::Print(const char* channel, std::string_view message) {
  std::string entry = std::string(channel) + ": " + std::string(message);
  log.push_back(entry);
  messages.push_back(entry);
}

std::vector<std::string> TRecordingHost::Lines() const {
  std::vector<std::string> lines;
  for (const std::string& m : messages)
    if (m.compare(0, 3, "d: ") == 0 || m.compare(0, 3, "w: ") == 0 || m.compare(0, 3, "f: ") == 0)
      lines.push_back(m.substr(3));
  return lines;
}

// Texts are compared whole and without the channel prefix; e_printf and m_printf texts are not
// among them.
bool TRecordingHost::HasLine(const std::string& line) const {
  for (const std::string& l : Lines())
    if (l == line) return true;
  return false;
}

std::string TRecordingHost::Text() const {
  std::string text;
  for (const std::string& m : log) text += m + "\n";
  return text;
}

// Only the fakes' addresses are stored, so they must outlive the context's use.
void WireContext(TTaskContext& context, TRecordingHost& host, TTelemetryLink& link, TClock& clock,
                 TConsoleKeySource& keys, TReportBuilderService& builder, const std::string& home) {
  context.Host = &host;
  context.Printer = &host;
  context.Link = &link;
  context.Clock = &clock;
  context.ConsoleKey = &keys;
  context.Builder = &builder;
  context.ProgramFolder = home;
}

}  // namespace nuv2xls::test
