// A list of objects in the order they were last used, the newest first,
// threaded through the objects themselves: using, adding and removing one
// costs the same however many there are, and the one used longest ago is the
// first a cache lets go.
#pragma once

#include <cstddef>

template <typename T>
struct LruLinks {
  T* newer = nullptr;
  T* older = nullptr;
  bool linked = false;
};

template <typename T, LruLinks<T> T::*Links>
class LruList {
 public:
  LruList() = default;
  LruList(const LruList&) = delete;
  LruList& operator=(const LruList&) = delete;

  size_t size() const { return size_; }
  bool holds(const T& item) const { return (item.*Links).linked; }
  T* oldest() const { return oldest_; }
  static T* newer_than(const T& item) { return (item.*Links).newer; }

  void add_newest(T& item) {
    LruLinks<T>& links = item.*Links;
    if (links.linked) return;
    links.older = newest_;
    links.newer = nullptr;
    links.linked = true;
    if (newest_ != nullptr) (newest_->*Links).newer = &item;
    newest_ = &item;
    if (oldest_ == nullptr) oldest_ = &item;
    ++size_;
  }

  void remove(T& item) {
    LruLinks<T>& links = item.*Links;
    if (!links.linked) return;
    if (links.newer != nullptr) {
      (links.newer->*Links).older = links.older;
    } else {
      newest_ = links.older;
    }
    if (links.older != nullptr) {
      (links.older->*Links).newer = links.newer;
    } else {
      oldest_ = links.newer;
    }
    links = LruLinks<T>();
    --size_;
  }

  // `item`, where the list holds it, becomes the newest.
  void touch(T& item) {
    if (newest_ == &item || !holds(item)) return;
    remove(item);
    add_newest(item);
  }

 private:
  T* newest_ = nullptr;
  T* oldest_ = nullptr;
  size_t size_ = 0;
};
