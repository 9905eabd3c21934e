// Navigation state of the main window: the place selected in the sidebar and
// the tool pages stacked on that place's page (first at the bottom).
//
// Not thread-safe: one navigator belongs to one main window and is used on
// the main thread only. Each change of a field calls the observer once, after
// the field has its new value.
#pragma once

#include <functional>
#include <vector>

#include "VantoroKit/Components/Place.h"
#include "VantoroKit/Components/Tool.h"

class Navigator {
 public:
  enum class Field { place, path };

  Place place() const { return place_; }
  const std::vector<Tool>& path() const { return path_; }

  void setPlace(Place p);
  void setPath(std::vector<Tool> path);

  // Shows the tool's page in its place: selects the tool's place, then makes
  // the path just that tool (empty for the Smart Scan, the Overview's own page).
  void open(Tool tool);

  // Called after every assignment of a field, in the order of assignment.
  std::function<void(Field)> onChange;

 private:
  void changed(Field f) {
    if (onChange) onChange(f);
  }

  Place place_ = Place::overview;
  std::vector<Tool> path_;
};
