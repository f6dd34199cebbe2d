// The real executable against a real store: readiness and states through a
// notify socket, the stop signal, a key on a terminal, stdin without one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/TaskTestSupport.h"
#include "task/ScheduleOptions.h"
#include "telemetry/TelemetryStoreSchema.h"

using namespace nuv2xls;
using namespace nuv2xls::test;
using namespace std::chrono;

namespace {

// What the child finds on descriptor 0: a file that ends at once, no descriptor at all, or a
// pseudo-terminal whose other end the test holds.
enum class TStdin { DevNull, Closed, Terminal };

class ExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home / "Reports/Templates");
    WriteFile(home / "Reports/Templates/Опер_m1.xls");
    TSqliteDatabase db;
    ASSERT_TRUE(db.Open(home / "store.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    std::string error;
    ASSERT_TRUE(CreateTelemetryStoreSchema(db, error)) << error;

    // Datagrams keep each note whole, so one recv reads exactly one note. The close-on-exec flag
    // keeps the child from inheriting the receiving end. The socket is bound here, before any
    // Start, so the child finds it from its first note on.
    notify_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (home / "notify").c_str());
    ASSERT_EQ(::bind(notify_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }

  void TearDown() override {
    // A positive pid means that no WaitExit has collected the child, for example after a failed
    // assertion. SIGKILL cannot be caught, so the wait that follows is sure to end, and no process
    // outlives its test.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    ::close(notify_);
  }

  void Start(TStdin input, const std::string& store = "", const std::string& notifySocket = "") {
    const std::string exe = std::string(NUV2XLS_BIN_DIR) + "/nuv2xls";
    const std::string storePath = store.empty() ? home / "store.db" : store;
    const std::string output = home / "output.txt";
    pid_ = input == TStdin::Terminal ? ::forkpty(&master_, nullptr, nullptr, nullptr) : ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      setenv("NUV2XLS_HOME", home.Path().c_str(), 1);
      setenv("NUV2XLS_TELEMETRY", storePath.c_str(), 1);
      setenv("NOTIFY_SOCKET", notifySocket.empty() ? (home / "notify").c_str() : notifySocket.c_str(), 1);
      unsetenv("JOURNAL_STREAM");
      int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      struct stat st {};
      if (journal && ::fstat(out, &st) == 0)
        setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
      ::dup2(out, 1);
      ::dup2(out, 2);
      if (input == TStdin::DevNull) ::dup2(::open("/dev/null", O_RDONLY), 0);
      if (input == TStdin::Closed) ::close(0);
      std::vector<char*> argv{const_cast<char*>(exe.c_str())};
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      _exit(127);
    }
  }

  // The next note on the notify socket, or "" after the time-out.
  std::string Note(int timeoutMs) {
    pollfd fd{notify_, POLLIN, 0};
    if (::poll(&fd, 1, timeoutMs) <= 0) return "";
    char buffer[512];
    ssize_t n = ::recv(notify_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  }

  // Waits for a note containing text; collects all notes seen.
  bool WaitForNote(const std::string& text, int timeoutMs = 10000) {
    // Waits in slices of 100 ms so that the deadline is checked between notes. Notes that do not
    // match are kept in notes as well, and tests use this to check their number and order.
    const auto end = steady_clock::now() + milliseconds(timeoutMs);
    while (steady_clock::now() < end) {
      std::string note = Note(100);
      if (note.empty()) continue;
      notes.push_back(note);
      if (note.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Exit status, or -1 while still running after timeoutMs.
  int WaitExit(int timeoutMs) {
    // The status is checked before the deadline, so WaitExit(0) is a plain test of whether the
    // child still runs.
    const auto end = steady_clock::now() + milliseconds(timeoutMs);
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Once collected, the pid may be given to another process, so it is forgotten and TearDown
        // will not signal it.
        pid_ = -1;
        // A death by signal is reported as shells do, 128 plus its number: an unhandled SIGTERM
        // would give 143, which no test can mistake for an orderly 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(milliseconds(5));
    }
  }

  // Another task of server on the same folder, run to its end (10 s at
  // most): its output and "exit N".
  std::string RunAlongside(const std::string& server) {
    const std::string exe = std::string(NUV2XLS_BIN_DIR) + "/nuv2xls";
    const std::string command = "NUV2XLS_HOME='" + home.Path() + "' NUV2XLS_TELEMETRY='" + home / "store.db" +
                                "' NOTIFY_SOCKET= JOURNAL_STREAM= timeout 10 " + exe + " " + server +
                                " </dev/null 2>&1; echo exit $?";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
    return output;
  }

  std::string Output() {
    std::ifstream in(home / "output.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TTempFolder home;
  std::vector<std::string> arguments{"SRV", "-p1"};  // after the program path
  bool journal = false;                              // the output is the journal's stream
  std::vector<std::string> notes;
  pid_t pid_ = -1;
  int master_ = -1;
  int notify_ = -1;
};

}  // namespace

TEST_F(ExecutableTest, StopSignalDuringTheWaitEndsPromptly) {
  Start(TStdin::DevNull);
  ASSERT_TRUE(WaitForNote("работает, отчеты формируются по расписанию")) << Output();
  EXPECT_EQ(notes.size(), 3u);
  EXPECT_NE(notes[0].find("STATUS=Экспорт в Excel <nuvtoxls>: запуск, подключение к серверу телеметрии"),
            std::string::npos);
  EXPECT_EQ(notes[2], "STATUS=Экспорт в Excel <nuvtoxls>: работает, отчеты формируются по расписанию");
  EXPECT_EQ(notes[1], "READY=1");
  std::this_thread::sleep_for(milliseconds(200));  // inside the first 10-second wait
  const auto t0 = steady_clock::now();
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  EXPECT_EQ(WaitExit(5000), 0);
  EXPECT_LT(steady_clock::now() - t0, milliseconds(1000));
  ASSERT_TRUE(WaitForNote("остановлена", 1000));
  EXPECT_EQ(notes.back().rfind("STOPPING=1\n", 0), 0u);
  const std::string out = Output();
  EXPECT_NE(out.find("Задача запущена\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Задача остановлена\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Загрузка шаблонов"), std::string::npos) << out;
}

TEST_F(ExecutableTest, StdinWithoutTerminalIsNoKey) {
  for (TStdin input : {TStdin::DevNull, TStdin::Closed}) {
    notes.clear();
    Start(input);
    ASSERT_TRUE(WaitForNote("работает, отчеты формируются по расписанию")) << Output();
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(WaitExit(0), -1) << "ended without a stop: " << Output();
    ::kill(pid_, SIGINT);
    EXPECT_EQ(WaitExit(5000), 0);
    EXPECT_TRUE(WaitForNote("остановлена", 1000));
    EXPECT_NE(Output().find("Задача остановлена"), std::string::npos);
  }
}

TEST_F(ExecutableTest, PendingKeyOnTerminalEndsAtTheFirstCheck) {
  Start(TStdin::Terminal);
  ASSERT_EQ(::write(master_, "q\n", 2), 2);
  EXPECT_EQ(WaitExit(5000), 0) << Output();
  EXPECT_TRUE(WaitForNote("остановлена", 1000));
  const std::string out = Output();
  EXPECT_NE(out.find("Задача остановлена"), std::string::npos) << out;
  EXPECT_EQ(out.find("Загрузка шаблонов"), std::string::npos) << out;
}

TEST_F(ExecutableTest, KeyTypedDuringTheWaitEndsAtTheNextWakeUp) {
  journal = true;
  // Files the schedule lists and never builds.
  WriteFile(home / "Reports/Templates/Мой_отчет_h1.xls");
  WriteFile(home / "Reports/Templates/Отчет.xls");
  Start(TStdin::Terminal);
  ASSERT_TRUE(WaitForNote("работает, отчеты формируются по расписанию")) << Output();
  std::this_thread::sleep_for(milliseconds(300));
  ASSERT_EQ(::write(master_, "x", 1), 1);  // one key, no Enter
  EXPECT_EQ(WaitExit(1000), -1);           // seen only when the wait ends
  EXPECT_EQ(WaitExit(15000), 0) << Output();
  const std::string out = Output();
  EXPECT_NE(out.find("Шаблон \"Опер_m1.xls\", Период 1 мин, Сдвиг 0 мин"), std::string::npos) << out;
  // At the journal's priority of warnings.
  EXPECT_NE(
      out.find("\n<4>Файл \"Мой_отчет_h1.xls\" не принят как шаблон: после первого \"_\" идет \"отчет_h1.xls\", а "
               "не единица m, h или d (в названии шаблона не должно быть \"_\")\n"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("\n<4>Файл \"Отчет.xls\" не принят как шаблон: в имени нет \"_\""), std::string::npos) << out;
  // The template is not a workbook: the real builder's error line, at the
  // journal's priority of errors.
  EXPECT_NE(out.find("Опер_m1.xls\" is invalid: not a compound file (no compound file signature) ()"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n<3> [ERR] EOle2Error: The file "), std::string::npos) << out;
  EXPECT_NE(out.find("\n<7>Загрузка данных для отчета \"Опер_m1.xls\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Задача остановлена"), std::string::npos) << out;
  // The terminal's mode is given back: canonical input again.
  termios mode{};
  ASSERT_EQ(tcgetattr(master_, &mode), 0);
  EXPECT_TRUE(mode.c_lflag & ICANON);
}

TEST_F(ExecutableTest, StoreThatDoesNotConnect) {
  Start(TStdin::DevNull, home / "missing.db");
  EXPECT_EQ(WaitExit(5000), 1);
  const std::string out = Output();
  EXPECT_NE(out.find("Не удалось соединиться с сервером SRV на машине . (\"" + home / "missing.db" +
                     "\": No such file or directory)"),
            std::string::npos)
      << out;
  // The unit's status says why, in words.
  EXPECT_TRUE(WaitForNote("STATUS=Не удалось соединиться с сервером SRV на машине . (\"" + home / "missing.db" +
                              "\": No such file or directory)",
                          1000));
  for (const std::string& note : notes) EXPECT_EQ(note.find("работает"), std::string::npos);
}

TEST_F(ExecutableTest, SecondTaskOnTheSameFolderAndServerEnds) {
  Start(TStdin::DevNull);
  ASSERT_TRUE(WaitForNote("работает, отчеты формируются по расписанию")) << Output();
  const std::string second = RunAlongside("SRV");
  EXPECT_NE(second.find("Задача для сервера SRV уже запущена в каталоге " + home.Path() + " (процесс " +
                        std::to_string(pid_) + "), вторая завершается\n"),
            std::string::npos)
      << second;
  EXPECT_NE(second.find("exit 1"), std::string::npos) << second;
  EXPECT_EQ(second.find("Загрузка шаблонов"), std::string::npos) << second;
  EXPECT_EQ(WaitExit(0), -1) << "the first task must go on: " << Output();
}

// The wait runs on a wall-clock timer armed at its absolute instant with
// cancel-on-set: the kernel ends it when the clock is set or the machine
// resumes (which no test here may do), and at its instant after a suspend.
TEST_F(ExecutableTest, WaitIsAWallClockTimerCancelledWhenTheClockIsSet) {
  Start(TStdin::DevNull);
  ASSERT_TRUE(WaitForNote("работает, отчеты формируются по расписанию")) << Output();
  std::this_thread::sleep_for(milliseconds(300));  // inside the first 10-second wait
  const std::string proc = "/proc/" + std::to_string(pid_);
  std::vector<std::string> timers;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string() != "anon_inode:[timerfd]") continue;
    std::ifstream in(proc + "/fdinfo/" + entry.path().filename().string());
    std::stringstream text;
    text << in.rdbuf();
    timers.push_back(text.str());
  }
  ASSERT_EQ(timers.size(), 1u);
  const std::string& info = timers[0];
  EXPECT_NE(info.find("clockid: 0\n"), std::string::npos) << info;         // CLOCK_REALTIME
  EXPECT_NE(info.find("settime flags: 03\n"), std::string::npos) << info;  // absolute, cancel on set
  const size_t at = info.find("it_value: (");
  ASSERT_NE(at, std::string::npos) << info;
  const long left = std::stol(info.substr(at + 11));  // seconds to the instant
  EXPECT_GE(left, 5) << info;
  EXPECT_LE(left, 10) << info;
  ::kill(pid_, SIGTERM);
  EXPECT_EQ(WaitExit(5000), 0);
}

// No server name: the texts as ever, and a status that the service manager
// does not take for a run.
TEST_F(ExecutableTest, NoServerNameExitsWithTwo) {
  arguments = {};
  Start(TStdin::DevNull);
  EXPECT_EQ(WaitExit(5000), 2);
  EXPECT_NE(Output().find("Не указано имя сервера для подключения\n"), std::string::npos) << Output();
  EXPECT_TRUE(WaitForNote("STATUS=Не указано имя сервера для подключения", 1000));
}

// Report folders belong to the program folder: a task of another server
// there would overwrite the first one's reports, and is refused.
TEST_F(ExecutableTest, TaskOfAnotherServerOnTheSameFolderEnds) {
  Start(TStdin::DevNull);
  ASSERT_TRUE(WaitForNote("работает, отчеты формируются по расписанию")) << Output();
  const std::string other = RunAlongside("OTHER");
  EXPECT_NE(other.find("Отчеты каталога " + home / "Reports" + " уже формирует задача сервера SRV (процесс " +
                       std::to_string(pid_) + "): задача сервера OTHER завершается (второму серверу нужен свой " +
                       "каталог программы)\n"),
            std::string::npos)
      << other;
  EXPECT_NE(other.find("exit 1"), std::string::npos) << other;
  EXPECT_EQ(other.find("Загрузка шаблонов"), std::string::npos) << other;
  EXPECT_EQ(WaitExit(0), -1) << "the first task must go on: " << Output();
  // Once the first has ended, the other server may take the folder.
  ::kill(pid_, SIGTERM);
  EXPECT_EQ(WaitExit(5000), 0);
  arguments = {"OTHER"};
  notes.clear();
  Start(TStdin::DevNull);
  EXPECT_TRUE(WaitForNote("READY=1")) << Output();
}

TEST_F(ExecutableTest, ExportsTheTwoTexts) {
  const std::string command = "nm -D --defined-only " + std::string(NUV2XLS_BIN_DIR) + "/nuv2xls";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string symbols;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) symbols.append(buffer, n);
  ::pclose(pipe);
  // nm prints the name last, after a space, so the space in the pattern pins the beginning of the
  // name.
  EXPECT_NE(symbols.find(" lpszServerTypeString"), std::string::npos);
  EXPECT_NE(symbols.find(" lpszServerTraceName"), std::string::npos);
}

// The terminal closed: SIGHUP stops the task in order, as SIGTERM does.
TEST_F(ExecutableTest, HangUpIsTheStopEvent) {
  Start(TStdin::DevNull);
  ASSERT_TRUE(WaitForNote("работает, отчеты формируются по расписанию")) << Output();
  ASSERT_EQ(::kill(pid_, SIGHUP), 0);
  EXPECT_EQ(WaitExit(5000), 0);
  EXPECT_NE(Output().find("Задача остановлена"), std::string::npos) << Output();
}

// Ctrl+Z and fg: the shell gives the terminal back in line mode; the task
// puts single-key input back when it continues.
TEST_F(ExecutableTest, SingleKeyInputBackAfterStopAndContinue) {
  const auto keyMode = [&] {
    termios mode{};
    return tcgetattr(master_, &mode) == 0 && !(mode.c_lflag & ICANON) && !(mode.c_lflag & ECHO);
  };
  const auto waitKeyMode = [&] {
    for (int i = 0; i < 200 && !keyMode(); ++i) std::this_thread::sleep_for(milliseconds(10));
    return keyMode();
  };
  Start(TStdin::Terminal);
  ASSERT_TRUE(WaitForNote("работает, отчеты формируются по расписанию")) << Output();
  ASSERT_TRUE(waitKeyMode());
  ASSERT_EQ(::kill(pid_, SIGSTOP), 0);
  termios line{};
  ASSERT_EQ(tcgetattr(master_, &line), 0);
  line.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(master_, TCSANOW, &line), 0);
  ASSERT_EQ(::kill(pid_, SIGCONT), 0);
  EXPECT_TRUE(waitKeyMode());
  ::kill(pid_, SIGTERM);
  EXPECT_EQ(WaitExit(5000), 0);
}

// NOTIFY_SOCKET inherited by a process the service manager did not start
// names no socket: the task says so and runs on.
TEST_F(ExecutableTest, NotifySocketThatIsNotThere) {
  const std::string gone = home / "gone.sock";
  Start(TStdin::DevNull, "", gone);
  // Without a socket there is no note to wait for, so a fixed pause stands in for readiness.
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(WaitExit(0), -1) << Output();
  ::kill(pid_, SIGTERM);
  EXPECT_EQ(WaitExit(5000), 0);
  const std::string out = Output();
  // The unreachable socket must not be treated as a start event that failed, which would end the
  // task.
  EXPECT_EQ(out.find("Couldn't fire start event!"), std::string::npos) << out;
  EXPECT_NE(out.find("Сокет диспетчера служб \"" + gone +
                     "\" недоступен (No such file or directory): задача запущена не диспетчером служб и работает "
                     "без уведомлений"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Задача запущена"), std::string::npos) << out;
  EXPECT_NE(out.find("Задача остановлена"), std::string::npos) << out;
}

// A command line the task cannot take is refused with the usage and exit
// status 2 before the task starts, so before any report is deleted.
TEST_F(ExecutableTest, WhatTheTaskCannotTakeIsRefusedBeforeItStarts) {
  std::filesystem::create_directories(home / "Reports/Опер_m1");
  WriteFile(home / "Reports/Опер_m1/20240305-10-00.xls");
  const struct {
    std::vector<std::string> Arguments;
    std::string Problem;
  } cases[] = {
      {{"SRV", "-P62"}, "unknown option -P62"},
      {{"SRV", "-p62", "-x"}, "unknown option -x"},
      {{"SRV", "-p"}, "option -p needs its number"},
      {{"SRV", "-p", "dni"}, "option -p needs its number"},
      {{"SRV", "-d", "-p62"}, "option -d needs its number"},
      {{"SRV", "-p6x"}, "option -p takes a number, not 6x"},
      {{"SRV", "-c99999999999"}, "option -c takes a number, not 99999999999"},
      {{"SRV", "-p-5"}, "option -p takes no negative number (-5)"},
      {{"SRV", "-p", "-5"}, "option -p takes no negative number (-5)"},
      {{"SRV", "\\\\HOST", "62"}, "unexpected argument 62"},
      {{"SRV", "-p62", "HOST"}, "unexpected argument HOST"},
      {{"SRV", "HOST", "-p62", "-d30", "extra"}, "unexpected argument extra"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.Arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    arguments = c.Arguments;
    Start(TStdin::DevNull);
    EXPECT_EQ(WaitExit(5000), 2);
    const std::string out = Output();
    EXPECT_EQ(out.rfind("nuv2xls: " + c.Problem + "\nusage:\n  nuv2xls SERVER", 0), 0u) << out;
    EXPECT_EQ(out.find("Задача запущена"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(home / "Reports/Опер_m1/20240305-10-00.xls"));
  }
}

// The machine name keeps its rule: a second word without two backslashes
// means this machine; a number after its option as a word of its own.
TEST_F(ExecutableTest, FormsTheTaskTakesStartIt) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"SRV", "HOST", "-p", "62", "-d", "30", "-c", "5"},
        std::vector<std::string>{"SRV", "-d", "0", "-p62"}, std::vector<std::string>{"SRV", "-p62", "-d0"}}) {
    this->arguments = arguments;
    notes.clear();
    Start(TStdin::DevNull);
    EXPECT_TRUE(WaitForNote("работает, отчеты формируются по расписанию")) << Output();
    ::kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(5000), 0) << Output();
  }
}

TEST(ScheduleOptions, NumberAsTheNextWord) {
  struct TSilent final : TPrinter {
    void d_printf(std::string_view) override {}
    void m_printf(std::string_view) override {}
    void e_printf(std::string_view) override {}
  } printer;
  const TScheduleOptions options =
      ReadScheduleOptions({"nuv2xls", "SRV", "HOST", "-p", "62", "-d", "30", "-c", "4"}, printer);
  EXPECT_EQ(options.RetentionDays, 62);
  EXPECT_EQ(options.DelaySeconds, 30);
  EXPECT_EQ(options.CatchUpCount, 4);
  EXPECT_EQ(CommandLineProblem({"nuv2xls", "SRV", "HOST", "-p", "62", "-d", "30", "-c", "4"}), "");
}
