// A list that owns its items: removing an item frees it, clearing frees all.
// Items may be empty slots (lists indexed by row keep them for rows without
// an entry). Derived lists hear of every item going in or out through the two
// hooks, which is how record lists keep their running sizes.
#pragma once
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace nuv2xls {

template <class T>
class TBaseList {
 public:
  TBaseList() = default;
  TBaseList(const TBaseList&) = delete;
  TBaseList& operator=(const TBaseList&) = delete;
  virtual ~TBaseList() = default;

  size_t Count() const { return Items.size(); }
  bool Empty() const { return Items.empty(); }
  T* operator[](size_t index) const { return Items[index].get(); }
  T* Item(size_t index) const { return Items.at(index).get(); }
  T* Last() const { return Items.empty() ? nullptr : Items.back().get(); }

  T* Add(std::unique_ptr<T> item) {
    T* raw = item.get();
    Items.push_back(std::move(item));
    if (raw) ItemAdded(*raw);
    return raw;
  }

  T* Insert(size_t index, std::unique_ptr<T> item) {
    T* raw = item.get();
    Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    if (raw) ItemAdded(*raw);
    return raw;
  }

  // Replaces the item in a slot; the previous one is freed.
  void Set(size_t index, std::unique_ptr<T> item) {
    auto old = std::move(Items.at(index));
    if (old) ItemRemoved(*old);
    Items[index] = std::move(item);
    if (Items[index]) ItemAdded(*Items[index]);
  }

  // Takes an item out of the list without freeing it; the slot goes too.
  std::unique_ptr<T> Extract(size_t index) {
    auto item = std::move(Items.at(index));
    Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(index));
    if (item) ItemRemoved(*item);
    return item;
  }

  void Delete(size_t index) { Extract(index); }

  // Grows the list with empty slots, or shortens it freeing what is cut off.
  void Resize(size_t count) {
    while (Items.size() > count) Delete(Items.size() - 1);
    Items.resize(count);
  }

  void Clear() { Resize(0); }

  auto begin() const { return Items.begin(); }
  auto end() const { return Items.end(); }

 protected:
  virtual void ItemAdded(T&) {}
  virtual void ItemRemoved(T&) {}
  // For derived lists that reorder items; reordering changes no size.
  std::vector<std::unique_ptr<T>>& RawItems() { return Items; }

 private:
  std::vector<std::unique_ptr<T>> Items;
};

}  // namespace nuv2xls
