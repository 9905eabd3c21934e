// A two-way reference (a reading and a writing function) and the list-row
// binding built on it: a row keeps a reference to the record with a given
// identity in its model's list, which stays safe after the record is gone.
//
// Bindings are used on the thread that owns the list (the main thread).
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

template <class T>
struct Binding {
  std::function<T()> get;
  std::function<void(T)> set;

  // A binding to the first record of `list` whose `id` equals `id`. Reading
  // gives `fallback` when no record has that identity; writing to a record
  // that is gone is dropped, otherwise the whole list is written back once
  // with that record replaced (also when the value is unchanged).
  // REQUIRES: T has a member `id` comparable with `Id`.
  template <class Id>
  static Binding<T> element(Binding<std::vector<T>> list, Id id, T fallback) {
    auto find = [](const std::vector<T>& v, const Id& want) -> std::ptrdiff_t {
      for (size_t i = 0; i < v.size(); ++i)
        if (v[i].id == want) return static_cast<std::ptrdiff_t>(i);
      return -1;
    };
    return Binding<T>{[list, id, fallback, find]() -> T {
                        std::vector<T> v = list.get();
                        std::ptrdiff_t i = find(v, id);
                        return i < 0 ? fallback : v[static_cast<size_t>(i)];
                      },
                      [list, id, find](T value) {
                        std::ptrdiff_t i = find(list.get(), id);
                        if (i < 0) return;
                        std::vector<T> v = list.get();
                        v[static_cast<size_t>(i)] = std::move(value);
                        list.set(std::move(v));
                      }};
  }
};
