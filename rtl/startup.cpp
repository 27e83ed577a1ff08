// The start-up registry and its runner.
#include "rtl/startup.h"

#include <algorithm>
#include <mutex>

namespace bigcommerce {

namespace {

struct Entry {
  std::string name;
  int order;
  size_t seq;
  std::function<void()> init, final;
  bool started = false;
};

struct Registry {
  std::recursive_mutex lock;
  std::vector<Entry> entries;
  std::vector<size_t> startedOrder;  // indices into entries, in start order
  size_t nextSeq = 0;
};

Registry &Reg() {
  static Registry r;
  return r;
}

std::vector<size_t> SortedIndices(const Registry &r) {
  std::vector<size_t> idx(r.entries.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
    const Entry &x = r.entries[a], &y = r.entries[b];
    return x.order != y.order ? x.order < y.order : x.seq < y.seq;
  });
  return idx;
}

void ShutdownFrom(Registry &r, size_t keep) {
  while (r.startedOrder.size() > keep) {
    Entry &e = r.entries[r.startedOrder.back()];
    r.startedOrder.pop_back();
    e.started = false;
    std::function<void()> final = e.final;  // the step may register others
    if (final) {
      try {
        final();
      } catch (...) {
        // A failing shut-down step must not keep the others from running.
      }
    }
  }
}

} // namespace

bool RegisterStartup(const std::string &name, int order, std::function<void()> init, std::function<void()> final) {
  Registry &r = Reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  for (const auto &e : r.entries)
    if (e.name == name) return false;
  r.entries.push_back(Entry{name, order, r.nextSeq++, std::move(init), std::move(final)});
  return true;
}

void RunStartup() {
  Registry &r = Reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  size_t before = r.startedOrder.size();
  for (size_t i : SortedIndices(r)) {
    if (r.entries[i].started) continue;
    // A step may register further steps (they run at the next call), so the entry is looked up
    // again after it ran rather than held by reference.
    std::function<void()> init = r.entries[i].init;
    try {
      if (init) init();
    } catch (...) {
      ShutdownFrom(r, before);
      throw;
    }
    r.entries[i].started = true;
    r.startedOrder.push_back(i);
  }
}

void RunShutdown() {
  Registry &r = Reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  ShutdownFrom(r, 0);
}

bool IsStartedUp(const std::string &name) {
  Registry &r = Reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  for (const auto &e : r.entries)
    if (e.name == name) return e.started;
  return false;
}

std::vector<std::string> StartupOrder() {
  Registry &r = Reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  std::vector<std::string> names;
  for (size_t i : SortedIndices(r)) names.push_back(r.entries[i].name);
  return names;
}

} // namespace bigcommerce
