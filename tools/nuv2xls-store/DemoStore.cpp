/*
 * Fills a new store with invented but repeatable data. BuildDemoStore writes to a temporary file
 * next to the target and renames it over the target after the commit. Within one transaction
 * WritePoints lays down definitions and names from the tables below, WriteArchives adds minute and
 * hour values, and WriteEvents adds events hour by hour. The last two share one TDemoRandom, so
 * their draws form a single sequence: adding, dropping or reordering a draw shifts the random
 * values that come after it.
 */
#include "DemoStore.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "RowProgress.h"
#include "StoreWriter.h"
#include "platform/DateTime.h"
#include "telemetry/TelemetryStoreSchema.h"
#include "telemetry/TelemetryTime.h"

namespace nuv2xls {

namespace {

// Number of the archive of hourly averages: WritePoints defines it with a step of 3600 seconds,
// and WriteArchives stores its averages under the same number.
constexpr int kHourArchive = 1;

// The curve AnalogAt follows: Base is the middle of a daily sine, Swing its amplitude, Noise the
// largest random deviation either way. With 10.5, 0.3 and 0.05 the values stay between 10.15 and
// 10.85.
struct TDemoAnalog {
  TStoreAddress Address;
  const char* Name;
  double Base, Swing, Noise;
};

// The template links: TT5:12:3, TT5:12:7, TT1:2:3, TT1:2:4, TT2:3:1, TT2:3:2.
const TDemoAnalog kAnalogs[] = {
    {{5, 12, 3}, "Напряжение шин 10 кВ, кВ", 10.5, 0.3, 0.05},
    {{5, 12, 7}, "Мощность фидера 2, кВт", 850, 200, 15},
    {{5, 12, 1}, "Ток фидера 1, А", 180, 40, 4},
    {{5, 12, 2}, "Ток фидера 3, А", 140, 30, 3},
    {{5, 12, 4}, "Частота сети, Гц", 50, 0.03, 0.01},
    {{1, 2, 3}, "Температура масла Т1, °C", 55, 8, 0.5},
    {{1, 2, 4}, "Ток ввода Т1, А", 320, 60, 5},
    {{1, 2, 5}, "Напряжение 110 кВ, кВ", 115, 2, 0.3},
    {{2, 3, 1}, "Температура наружного воздуха, °C", -5, 4, 0.2},
    {{2, 3, 2}, "Температура обратной воды, °C", 45, 3, 0.2},
    {{2, 3, 3}, "Давление в подающем трубопроводе, кгс/см²", 6.2, 0.4, 0.05},
    {{3, 4, 1}, "Давление нагнетания Н1, кгс/см²", 4.8, 0.5, 0.05},
    {{3, 4, 2}, "Уровень в резервуаре, м", 3.5, 0.8, 0.02},
};

// Start is the meter reading before the first minute of the range. PerHour is the mean growth in
// an hour, which WriteArchives spreads over the minutes with a random factor from 0.8 to 1.2.
struct TDemoAccumulator {
  TStoreAddress Address;
  const char* Name;
  double Start, PerHour;
};

// TI1:2:3, PU1:2:3, TI1:2:10 and PU3:4:5 are linked by the templates.
const TDemoAccumulator kAccumulators[] = {
    {{1, 2, 3}, "Счётчик активной энергии Т1, кВт·ч", 125400, 820},
    {{1, 2, 10}, "Счётчик реактивной энергии Т1, квар·ч", 48210, 260},
    {{1, 2, 11}, "Счётчик активной энергии Т2, кВт·ч", 98320, 640},
    {{3, 4, 5}, "Расход воды Н1, м³", 5120, 42},
    {{3, 4, 6}, "Расход воды Н2, м³", 3380, 35},
};

// When Reserve is set, WritePoints adds a Reserve line to the properties and WriteEvents repeats
// the point's random changes at that address. Alarm raises the importance of those changes from 1
// to 3.
struct TDemoStatus {
  TStoreAddress Address;
  const char* Name;
  int Class;
  TStoreAddress Reserve;  // Rtu 0: none
  bool Alarm;
};

// TC5:12:7 and TC1:1:4 are linked by the templates; 2:3:11 and 5:12:9 come
// over a reserve channel as well (channel 6).
const TDemoStatus kStatuses[] = {
    {{5, 12, 7}, "Выключатель Q1", 1, {}, false},
    {{5, 12, 9}, "Выключатель Q2", 1, {6, 12, 9}, false},
    {{5, 12, 8}, "Разъединитель QS1", 2, {}, false},
    {{1, 1, 4}, "Положение В-110 Т1", 1, {}, false},
    {{1, 1, 1}, "Аварийная сигнализация Т1", 3, {}, true},
    {{1, 1, 2}, "Газовая защита Т1", 3, {}, true},
    {{1, 1, 3}, "Дверь ЗРУ-10 кВ", 4, {}, false},
    {{2, 3, 10}, "Насос Н1", 5, {}, false},
    {{2, 3, 11}, "Насос Н2", 5, {6, 3, 11}, false},
    {{6, 3, 11}, "Насос Н2 (резервный канал)", 5, {}, false},
    {{6, 12, 9}, "Выключатель Q2 (резервный канал)", 1, {}, false},
};

// Pieces of a class text. An empty Zero or One leaves its line out; Extra is appended as it
// stands, so it has to bring its own line ends.
struct TDemoClass {
  int Number;
  const char* Name;
  const char* Zero;
  const char* One;
  const char* Extra;
};

const TDemoClass kClasses[] = {
    {1, "Выключатели", "Отключен", "Включен", ""},
    {2, "Разъединители", "Отключен", "Включен", ""},
    {3, "АПС", "", "", ""},
    {4, "Охрана", "Закрыта", "Открыта", ""},
    {5, "Насосы", "Стоп", "Работа", "F3Name=Режим\r\nF31Txt=Дистанционный\r\nF30Txt=Местный\r\n"},
};

const char* const kOperators[] = {"Иванов И.И.", "Петрова А.С.", "Сидоров П.Н."};

// A small deterministic generator: the demo is the same for the same range.
class TDemoRandom {
 public:
  // Advances a 64-bit linear congruential generator, whose overflow wraps modulo 2^64, and returns
  // the top 31 bits, because the low bits of such a generator repeat with short periods.
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  // The largest draw is 2^31 - 1, so dividing by 2^31 gives a value from 0 up to but not including
  // 1.
  double Unit() { return Next() / 2147483648.0; }
  // Gives 0 to n - 1. n must be positive: zero would be a division by zero.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

 private:
  // The fixed start value is what makes two runs over the same range draw the same numbers.
  uint64_t state_ = 20240201;
};

// The value at Unix time t: a sine with a period of one UTC day plus noise, rounded to three
// decimals. The index in kAnalogs shifts the phase by 0.7 radian per entry so that the curves do
// not move together; reordering the table therefore changes the values. For index 0 at 06:00 UTC
// the sine is 1, so the first entry gives 10.5 + 0.3 = 10.8, give or take 0.05. Each call takes
// one draw from random.
double AnalogAt(const TDemoAnalog& a, size_t index, int64_t t, TDemoRandom& random) {
  double phase = index * 0.7;
  double day = std::sin(2 * M_PI * static_cast<double>(t % 86400) / 86400.0 + phase);
  return std::round((a.Base + a.Swing * day + a.Noise * (random.Unit() - 0.5) * 2) * 1000) / 1000;
}

void WritePoints(TStoreWriter& w) {
  w.UpsertArchiveDef(kHourArchive, 3600, "Часовой");
  for (const auto& c : kClasses) {
    std::string text = std::string("ClassName=") + c.Name + "\r\nClassNumber=" + std::to_string(c.Number) + "\r\n";
    if (*c.Zero) text += std::string("0Txt=") + c.Zero + "\r\n";
    if (*c.One) text += std::string("1Txt=") + c.One + "\r\n";
    text += c.Extra;
    w.UpsertClass(c.Number, text);
  }
  for (const auto& a : kAnalogs)
    w.UpsertPoint(kStorePointAnalog, a.Address, a.Name, std::string("Name=") + a.Name + "\r\n", std::nullopt);
  for (const auto& a : kAccumulators)
    w.UpsertPoint(kStorePointAccumulator, a.Address, a.Name, std::string("Name=") + a.Name + "\r\n", std::nullopt);
  for (const auto& s : kStatuses) {
    std::string properties = std::string("Name=") + s.Name + "\r\n";
    // An address left as {} has Rtu 0 and means no reserve channel. For the second entry of
    // kStatuses the line becomes Reserve=6:12:9.
    if (s.Reserve.Rtu != 0)
      properties += "Reserve=" + std::to_string(s.Reserve.Channel) + ":" + std::to_string(s.Reserve.Rtu) + ":" +
                    std::to_string(s.Reserve.Point) + "\r\n";
    w.UpsertPoint(kStorePointStatus, s.Address, s.Name, properties, s.Class);
  }
  w.UpsertSetpoint({1, 2, 3}, 1, "Верхняя аварийная");
  w.UpsertSetpoint({1, 2, 3}, 2, "Верхняя предупредительная");
  w.UpsertSetpoint({1, 2, 4}, 1, "Перегрузка по току");
  // 5:12:3 has its setpoints only in the "Alarms" table.
  w.UpsertAlarm(5u << 24 | 11u << 16 | 2u, 1u << 16, "Uшин макс.");
  // The address is packed into 32 bits with the channel in the top byte, then the RTU and the
  // point each less one: 5:12:3 becomes 5, 11 and 2, that is 0x050B0002. The setpoint number sits
  // in the upper half of the key, so setpoint 2 is 2 << 16 = 131072.
  w.UpsertAlarm(5u << 24 | 11u << 16 | 2u, 2u << 16, "Uшин мин.");
  // These codes, 2 to 6, are the ones WriteEvents draws for a refused telecontrol; keep the two in
  // step, or an event will carry a code without a text here.
  const std::pair<int, const char*> tcErrors[] = {{2, "Нет связи с КП"},
                                                  {3, "Отказ исполнения"},
                                                  {4, "Запрет ТУ"},
                                                  {5, "Нет ответа КП"},
                                                  {6, "Неверная квитанция"}};
  for (const auto& [code, text] : tcErrors) w.UpsertTcError(code, text);
}

void WriteArchives(TStoreWriter& w, const TDemoRange& r, TDemoRandom& random, std::ostream& log) {
  // Rounds up to a whole minute so that no value lies before From: 61 becomes 120, while 60 stays
  // 60.
  int64_t first = (r.From + 59) / 60 * 60;
  int64_t rows = 0;
  for (size_t i = 0; i < std::size(kAnalogs); ++i) {
    const TDemoAnalog& a = kAnalogs[i];
    double hourSum = 0;
    int hourCount = 0;
    double last = a.Base;
    for (int64_t t = first; t <= r.To; t += 60) {
      last = AnalogAt(a, i, t, random);
      w.InsertArchive(kStorePointAnalog, a.Address, kDefaultArchive, t, last, std::nullopt);
      ++rows;
      hourSum += last;
      ++hourCount;
      // Closes the hour when the next minute belongs to another hour or falls past the range, so a
      // cut-off hour still gets its average, taken over the minutes it has.
      if ((t + 60) % 3600 == 0 || t + 60 > r.To) {
        // The average is stored at the start of its hour: at t = 7140 the hour is 3600. When the
        // range begins in mid-hour this time lies before From.
        int64_t hour = t / 3600 * 3600;
        w.InsertArchive(kStorePointAnalog, a.Address, kHourArchive, hour, std::round(hourSum / hourCount * 1000) / 1000,
                        std::nullopt);
        hourSum = 0;
        hourCount = 0;
      }
    }
    // The current value is the last minute's; if the range holds no whole minute it stays at Base.
    w.SetCurrent(kStorePointAnalog, a.Address, last, std::nullopt);
  }
  for (const auto& a : kAccumulators) {
    double reading = a.Start, today = 0;
    for (int64_t t = first; t <= r.To; t += 60) {
      // At 820 an hour the mean step is about 13.67 a minute, and the factor moves it between
      // about 10.93 and 16.4.
      double step = a.PerHour / 60 * (0.8 + 0.4 * random.Unit());
      reading += step;
      // The second value counts from local midnight. The fraction of a TDateTime is the time of
      // day, so a fraction below one minute marks the day's first sample, which restarts the count
      // at 0. In a range that begins later in the day the count starts at the range's first minute
      // instead.
      today = UnixToLocalDateTime(t) - std::floor(UnixToLocalDateTime(t)) < 1.0 / kMinutesPerDay ? 0 : today + step;
      // Only the stored copies are rounded; the running sums keep their full precision, so
      // rounding errors do not add up over the minutes.
      w.InsertArchive(kStorePointAccumulator, a.Address, kDefaultArchive, t, std::round(reading * 100) / 100,
                      std::round(today * 100) / 100);
      ++rows;
    }
    w.SetCurrent(kStorePointAccumulator, a.Address, std::round(reading * 100) / 100, std::round(today * 100) / 100);
  }
  log << "archives: " << rows << " minute values\n";
}

// Writes events through the store writer and counts those that were in range. It keeps references
// to the writer and the generator, so both must outlive it.
class TDemoEvents {
 public:
  TDemoEvents(TStoreWriter& w, TDemoRandom& random, const TDemoRange& range) : w_(w), random_(random), range_(range) {}

  // Events outside the range are left out.
  void Add(int64_t t, int msec, int importance, int type, TStoreAddress a, const TEventFields& f) {
    if (t < range_.From || t > range_.To) return;
    std::string date = FormatTelemetryTime(t);
    // A negative msec means the time has no milliseconds: the date text gets no fraction and 0 is
    // stored. With 7 the text ends in .007.
    if (msec >= 0) {
      char fraction[8];
      std::snprintf(fraction, sizeof fraction, ".%03d", msec % 1000);
      date += fraction;
    }
    w_.InsertEvent(t, msec < 0 ? 0 : msec, date, importance, type, a, f);
    ++count_;
  }
  const char* Operator() { return kOperators[random_.Below(static_cast<int>(std::size(kOperators)))]; }
  int Count() const { return count_; }

 private:
  TStoreWriter& w_;
  TDemoRandom& random_;
  TDemoRange range_;
  int count_ = 0;
};

void WriteEvents(TStoreWriter& w, const TDemoRange& r, TDemoRandom& random, std::ostream& log) {
  TDemoEvents events(w, random, r);
  // The present state of each status point, by its index in kStatuses. All start at 0, and a
  // random change flips one of them.
  std::vector<int> state(std::size(kStatuses), 0);
  uint32_t messageIndex = 1;
  // Starts at the full hour at or before From, so minutes of that first hour may precede the range
  // and have to be checked one by one.
  int64_t hourStart = r.From / 3600 * 3600;
  for (int64_t hour = hourStart; hour <= r.To; hour += 3600) {
    // A random second within the given minute of the hour. It takes a draw even when the time then
    // proves out of range.
    auto at = [&](int minute) { return hour + minute * 60 + random.Below(60); };
    auto inRange = [&](int64_t t) { return t >= r.From && t <= r.To; };
    // Status changes, with a twin over the reserve channel for reserved points.
    for (int k = 0; k < 2; ++k) {
      int64_t t = at(5 + 25 * k);
      if (!inRange(t)) continue;
      // Picks among the first nine entries. The last two are the reserve addresses, which get
      // their events here only as twins, so new points that should change by themselves belong
      // before them and this bound must grow with them.
      size_t i = static_cast<size_t>(random.Below(9));
      const TDemoStatus& s = kStatuses[i];
      // Flipped only after the range check, so each flip has its stored event and successive
      // events of a point alternate between 1 and 0.
      state[i] ^= 1;
      TEventFields f;
      f.Value = state[i];
      f.Alarm = s.Alarm ? 1 : 0;
      if (s.Reserve.Rtu != 0) {
        f.Marker = kReserveMarker;
        f.ReserveChannel = s.Reserve.Channel;
        f.ReserveRtu = s.Reserve.Rtu;
        f.ReservePoint = s.Reserve.Point;
      }
      f.SourceTime = t - 1;
      f.SourceMSec = random.Below(1000);
      events.Add(t, random.Below(1000), s.Alarm ? 3 : 1, kEventStatus, s.Address, f);
      if (s.Reserve.Rtu != 0) {
        TEventFields twin;
        twin.Value = state[i];
        twin.Alarm = 0;
        twin.Marker = 0xEEAAEE08;  // received over the reserve channel
        // The twin repeats the value three seconds later without milliseconds. Add checks the
        // range again, so a change right before To may be left without its twin.
        events.Add(t + 3, -1, 1, kEventStatus, s.Reserve, twin);
      }
    }
    int64_t t = at(12);
    if (inRange(t)) {  // analog setpoint crossings and returns
      // Even hours since the Unix epoch cross the setpoint and odd hours return from it, so
      // crossings and returns alternate.
      bool beyond = (hour / 3600) % 2 == 0;
      TEventFields f;
      f.Value = beyond ? 63.5 + random.Unit() : 54.0 + random.Unit();
      // Changes every two hours, so a crossing and the return an hour later name the same
      // setpoint: for hours 10 and 11, 36000 / 7200 and 39600 / 7200 are both 5, which gives
      // setpoint 2.
      f.Setpoint = 1 + (hour / 7200) % 2;
      f.Beyond = beyond ? 1 : 0;
      events.Add(t, -1, beyond ? (*f.Setpoint == 1 ? 3 : 2) : 1, kEventAlarm, {1, 2, 3}, f);
      TEventFields u;
      u.Value = beyond ? 11.2 : 10.5;
      u.Setpoint = 1;
      u.Beyond = beyond ? 1 : 0;
      events.Add(t + 20, 50, beyond ? 2 : 1, kEventAlarm, {5, 12, 3}, u);
    }
    t = at(20);
    if (inRange(t)) {  // telecontrol: executed, or refused with an error code
      TEventFields f;
      f.Value = random.Below(2);
      // One command in four on average is refused with a code from 2 to 6; 1 stands for executed.
      f.Result = random.Below(4) == 0 ? 2 + random.Below(5) : 1;
      f.Operator = events.Operator();
      events.Add(t, -1, *f.Result == 1 ? 1 : 2, kEventControl, {5, 12, 9}, f);
    }
    t = at(33);
    if (inRange(t)) {  // acknowledgements, a general one every six hours
      TEventFields f;
      f.Operator = events.Operator();
      if ((hour / 3600) % 6 == 0) {
        f.Scope = (hour / 3600) % 12 == 0 ? 0x8000 : 0x8001;
        events.Add(t, -1, 0, kEventAcknowledge, {0, 0, 0}, f);
      } else {
        events.Add(t, -1, 0, kEventAcknowledge, {1, 1, 1}, f);
      }
    }
    t = at(41);
    if (inRange(t) && (hour / 3600) % 3 == 0) {  // manual settings
      TEventFields f;
      f.Value = random.Below(2);
      f.Operator = events.Operator();
      if ((hour / 3600) % 2 == 0) f.Signal = 3;
      events.Add(t, -1, 1, kEventManualStatus, {2, 3, 10}, f);
      TEventFields a;
      // This block runs every third hour and 10800 seconds are three hours, so successive runs
      // alternate: 1 at hour 0, 0 at hour 3, 1 at hour 6.
      a.Manual = (hour / 10800) % 2 == 0 ? 1 : 0;
      a.Value = 4.5;
      a.Operator = events.Operator();
      events.Add(t + 30, -1, 1, kEventManualAnalog, {3, 4, 1}, a);
    }
    t = at(50);
    if (inRange(t) && (hour / 3600) % 4 == 0) {  // messages, stored by reference and carried inline
      static const uint32_t kCodes[] = {102, 0, 7u << 24 | 2u << 16 | 102u};
      // The index starts at 1, so the codes are taken in the order second, third, first. The
      // message with code 0 carries an operator as its second text, which costs one more draw.
      uint32_t code = kCodes[messageIndex % 3];
      w.UpsertMessage(messageIndex, 256, code, "Плановый обход выполнен",
                      code == 0 ? events.Operator() : "замечаний нет");
      TEventFields f;
      // The event refers to the message just written under this index; the increment comes after,
      // so indices run from 1 without gaps.
      f.MessageIndex = messageIndex++;
      events.Add(t, -1, 0, kEventIndexedMessage, {0, 0, 0}, f);
      TEventFields m;
      m.MessageCode = 0;
      m.Text1 = "Смена принята";
      m.Text2 = "Петрова";
      events.Add(t + 5, -1, 0, kEventMessage, {256, 0, 0}, m);
    }
    t = at(55);
    if (inRange(t) && (hour / 3600) % 8 == 0) {  // the extension forms of a status change
      TEventFields f;
      f.Value = 0;
      // The block runs every eighth hour, so testing for sixteen alternates the two markers, and
      // Flags below follows the same test.
      f.Marker = (hour / 3600) % 16 == 0 ? 0xEEAAEE14 : 0xEEAAEE10;
      f.Faults = 1;
      f.Flags = (hour / 3600) % 16 == 0 ? 3 : 8;
      events.Add(t, -1, 2, kEventStatus, {1, 1, 3}, f);
    }
  }
  for (size_t i = 0; i < std::size(kStatuses); ++i)
    w.SetCurrent(kStorePointStatus, kStatuses[i].Address, state[i], std::nullopt);
  log << "events: " << events.Count() << "\n";
}

}  // namespace

// Works in local days: the floor drops the time of day, and one day less is yesterday's midnight
// even when a clock change made that day 23 or 25 hours long. The end is cut to a whole minute,
// 125 becoming 120.
TDemoRange DefaultDemoRange(int64_t now) {
  TDateTime today = std::floor(UnixToLocalDateTime(now));
  return {LocalDateTimeToUnix(today - 1), now / 60 * 60};
}

// A range of exactly seven days, 604800 seconds, still passes. The file at path is not touched
// until the final rename, so any failure before that leaves it as it was.
void BuildDemoStore(const std::string& path, const TDemoRange& range, std::ostream& log) {
  if (range.To < range.From) throw EStoreError("the demo range ends before it starts");
  if (range.To - range.From > 7 * 86400) throw EStoreError("the demo range is longer than a week");
  std::string temporary = path + ".new";
  std::error_code ec;
  // Clears a leftover of an interrupted run; the error code form does not throw when there is
  // none.
  std::filesystem::remove(temporary, ec);
  try {
    TStoreWriter::Create(temporary);
    {
      TStoreWriter w(temporary);
      // Declared after the writer so that it is destroyed first: its destructor still uses the
      // writer's database. This inner scope ends both before the file is renamed.
      TRowProgress progress(w.Database());
      TDemoRandom random;
      w.Begin();
      WritePoints(w);
      WriteArchives(w, range, random, log);
      WriteEvents(w, range, random, log);
      w.Commit();
    }
    std::filesystem::rename(temporary, path);
  } catch (...) {
    // Uses the error code form so that a failed removal cannot replace the exception being passed
    // on.
    std::filesystem::remove(temporary, ec);
    throw;
  }
  log << "demo store " << path << ": " << FormatTelemetryTime(range.From) << " .. " << FormatTelemetryTime(range.To)
      << "\n";
}

}  // namespace nuv2xls
