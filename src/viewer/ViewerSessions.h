// The sessions of the open pages, bound by the memory their lists take
// rather than by their number. Each session has a lock of its own: one
// page's query or filter holds only that page. A page that still asks
// (polls, fetches rows) is never closed; when the lists outgrow the bound,
// the pages that have not asked for longest give way, and such a page is told
// so when it comes back, so that it opens a new session and runs its query
// again.
#pragma once
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "viewer/ViewerSession.h"

namespace nuv2xls {

// Compares without stopping at the first difference.
bool SameSecret(const std::string& a, const std::string& b);

struct TViewerSessionsSettings {
  // What the lists of all sessions may take together; 0: a quarter of the
  // machine's memory.
  size_t MemoryBytes = 0;
  // A page that has asked within this time is in use and never closed.
  std::chrono::seconds LiveFor{120};
  // More sessions than this are refused (each holds a store connection).
  size_t MaxSessions = 500;
};

// A page's request without a session that serves it: no token, an unknown
// one, or the session of one closed to free memory (Closed).
class EPageGone : public std::runtime_error {
 public:
  EPageGone(bool closed, const std::string& message) : std::runtime_error(message), Closed(closed) {}
  bool Closed;
};

class TViewerSessions {
 public:
  TViewerSessions(TViewerStore& store, TViewerSessionsSettings settings);
  ~TViewerSessions();

  // The session of a request, locked for it; its memory is counted again when
  // the lease ends.
  class TLease {
   public:
    TLease(TViewerSessions& owner, std::shared_ptr<struct TViewerSessionEntry> entry);
    ~TLease();
    TLease(TLease&&) = default;
    TViewerSession& Session() const;
    const std::string& Token() const;

   private:
    TViewerSessions* owner_;
    std::shared_ptr<struct TViewerSessionEntry> entry_;
    std::unique_lock<std::mutex> lock_;
  };

  // A new session for a page under the token, locked; throws EPassRefused
  // when there are too many, ETelemetryError when its store connection
  // cannot be opened.
  TLease Open(std::string token);
  // The session of the token; throws EPageGone.
  TLease Use(const std::string& token);

  // Running work ends after its current event, refused.
  void Stop() { stopping_ = true; }
  size_t Count() const;
  size_t MemoryBytes() const;
  size_t MemoryBound() const { return bound_; }

 private:
  // After a request: closes idle sessions while the lists exceed the bound.
  void Settle();
  // What a session's list may take now: the bound less the others' lists.
  size_t Allowance(const TViewerSessionEntry* entry) const;
  // Under mutex_; the closed sessions are freed by the caller after it.
  std::vector<std::shared_ptr<TViewerSessionEntry>> CloseIdle();

  TViewerStore& store_;
  TViewerSessionsSettings settings_;
  size_t bound_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;  // the list below, never held during a page's work
  std::list<std::shared_ptr<TViewerSessionEntry>> entries_;
  std::set<std::string> closed_;  // tokens of sessions closed to free memory (the latest ones)
  std::list<std::string> closedOrder_;
};

}  // namespace nuv2xls
