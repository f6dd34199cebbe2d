/*
 * Keeps the open pages' sessions in a list ordered by last use and hands each request a lease on
 * its entry. Open and Use change the list under mutex_, release it, and only then does the lease
 * wait for the entry's own Work lock. An ending lease records the session's memory and calls
 * Settle, which has CloseIdle drop the longest idle entries. Allowance takes mutex_ and may run
 * inside a request that holds Work, so waiting for Work under mutex_ could deadlock.
 */
#include "viewer/ViewerSessions.h"

#include <unistd.h>

#include <algorithm>

namespace nuv2xls {

namespace {

constexpr size_t kClosedTokensKept = 4096;

size_t QuarterOfMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a value it cannot tell; the bound is then 1 GiB.
  if (pages <= 0 || size <= 0) return 1u << 30;
  // 4194304 pages of 4096 bytes give 1048576 * 4096, that is 4 GiB.
  return static_cast<size_t>(pages) / 4 * static_cast<size_t>(size);
}

}  // namespace

bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differing bits gather in diff, so the loop runs the full length; only unequal lengths return
  // early.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

struct TViewerSessionEntry {
  std::string Token;
  std::mutex Work;  // held by the request that uses the session
  std::unique_ptr<TViewerSession> Session;
  std::atomic<size_t> Bytes{0};  // the list's memory as the last request left it
  std::atomic<bool> Busy{false};
  std::chrono::steady_clock::time_point LastUse;  // under the registry's mutex
};

TViewerSessions::TLease::TLease(TViewerSessions& owner, std::shared_ptr<TViewerSessionEntry> entry)
    : owner_(&owner), entry_(std::move(entry)), lock_(entry_->Work) {
  entry_->Busy = true;
}

TViewerSessions::TLease::~TLease() {
  // A moved-from lease has a null entry_ and must neither unlock nor settle.
  if (!entry_) return;
  // Measured while Work is still held, so no other request can be changing the session.
  entry_->Bytes = entry_->Session ? entry_->Session->MemoryBytes() : 0;
  entry_->Busy = false;
  lock_.unlock();
  owner_->Settle();
}

TViewerSession& TViewerSessions::TLease::Session() const { return *entry_->Session; }
const std::string& TViewerSessions::TLease::Token() const { return entry_->Token; }

TViewerSessions::TViewerSessions(TViewerStore& store, TViewerSessionsSettings settings)
    : store_(store), settings_(settings) {
  bound_ = settings_.MemoryBytes ? settings_.MemoryBytes : QuarterOfMemory();
}

TViewerSessions::~TViewerSessions() = default;

TViewerSessions::TLease TViewerSessions::Open(std::string token) {
  auto entry = std::make_shared<TViewerSessionEntry>();
  entry->Token = std::move(token);
  TSessionLimits limits;
  limits.Stopping = &stopping_;
  TViewerSessionEntry* self = entry.get();
  // A raw pointer, because a shared_ptr kept inside the entry's own session would be a cycle that
  // never frees it.
  limits.MemoryAllowance = [this, self] { return Allowance(self); };
  // Built before mutex_ is taken, so a slow store connection does not hold up the other pages.
  entry->Session = std::make_unique<TViewerSession>(store_, std::move(limits));
  std::vector<std::shared_ptr<TViewerSessionEntry>> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    gone = CloseIdle();
    if (entries_.size() >= settings_.MaxSessions)
      throw EPassRefused(503, "Открыто слишком много страниц журнала (" + std::to_string(settings_.MaxSessions) +
                                  "): закройте ненужные");
    entry->LastUse = std::chrono::steady_clock::now();
    entries_.push_front(entry);
  }
  return TLease(*this, entry);
}

TViewerSessions::TLease TViewerSessions::Use(const std::string& token) {
  std::shared_ptr<TViewerSessionEntry> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (!token.empty() && SameSecret((*it)->Token, token)) {
        (*it)->LastUse = std::chrono::steady_clock::now();
        // Moving the node to the front keeps the list ordered by LastUse, which CloseIdle relies
        // on.
        entries_.splice(entries_.begin(), entries_, it);
        found = entries_.front();
        break;
      }
    }
    if (!found) {
      const bool closed = !token.empty() && closed_.count(token) > 0;
      throw EPageGone(closed, closed ? "Сеанс страницы закрыт, чтобы освободить память: страница открывает новый"
                                     : "Нет действующего ключа страницы: обновите страницу");
    }
  }
  return TLease(*this, found);
}

size_t TViewerSessions::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

size_t TViewerSessions::MemoryBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t bytes = 0;
  for (const auto& e : entries_) bytes += e->Bytes;
  return bytes;
}

size_t TViewerSessions::Allowance(const TViewerSessionEntry* entry) const {
  // The lists of pages in use count; idle ones would give way.
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  size_t others = 0;
  for (const auto& e : entries_)
    if (e.get() != entry && (e->Busy || now - e->LastUse < settings_.LiveFor)) others += e->Bytes;
  // With a bound of 1000 and 300 held by live pages the answer is 700; at 1000 or more it is 0,
  // since the unsigned subtraction would wrap.
  return others >= bound_ ? 0 : bound_ - others;
}

void TViewerSessions::Settle() {
  // Declared before the lock, so it is destroyed after the unlock and sessions are freed outside
  // mutex_.
  std::vector<std::shared_ptr<TViewerSessionEntry>> gone;
  std::lock_guard<std::mutex> lock(mutex_);
  gone = CloseIdle();
}

// Under mutex_: while the lists take more than the bound, or the sessions are
// too many, the session idle longest goes (never one in use or recently asked).
std::vector<std::shared_ptr<TViewerSessionEntry>> TViewerSessions::CloseIdle() {
  std::vector<std::shared_ptr<TViewerSessionEntry>> gone;
  size_t bytes = 0;
  for (const auto& e : entries_) bytes += e->Bytes;
  const auto now = std::chrono::steady_clock::now();
  for (auto it = entries_.end();
       it != entries_.begin() && (bytes > bound_ || entries_.size() >= settings_.MaxSessions);) {
    --it;
    TViewerSessionEntry& e = **it;
    if (e.Busy || now - e.LastUse < settings_.LiveFor) continue;
    // A lease may store a new Bytes after the sum was taken; the minimum keeps the total from
    // wrapping below zero.
    bytes -= std::min<size_t>(bytes, e.Bytes);
    closed_.insert(e.Token);
    closedOrder_.push_back(e.Token);
    if (closedOrder_.size() > kClosedTokensKept) {
      closed_.erase(closedOrder_.front());
      closedOrder_.pop_front();
    }
    gone.push_back(*it);
    // erase returns the following entry, so the next --it lands on the next more recently used
    // one.
    it = entries_.erase(it);
  }
  return gone;
}

}  // namespace nuv2xls
